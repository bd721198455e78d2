// The mix engine, one name for everything the assistant's tools call: readers of the shared
// folders, sources, the mix check, comparisons, song sections and the picture of a change.
export * from "./sources";
export * from "./readings";
export * from "./judge";
export * from "./compare";
export * from "./sections";
