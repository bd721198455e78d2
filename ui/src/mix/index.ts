// The mix engine, one name for everything the assistant's tools call: readers of the shared
// folders, sources, the mix check, comparisons, song sections and the picture of a change.
export * from "./sources";
export * from "./readings";
export * from "./judge";
export * from "./compare";
export * from "./sections";

import * as readings from "./readings";
import * as sources from "./sources";
import * as judge from "./judge";
import * as compare from "./compare";
import * as sections from "./sections";

export const MixEngine = { ...sources, ...readings, ...judge, ...compare, ...sections };
