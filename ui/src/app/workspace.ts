export const TABS = [
  { id: "analyser", label: "Analyser", hint: "Waveform, spectrum, space and stage" },
  { id: "loudness", label: "Loudness", hint: "LUFS, true peak, range and the loudness history" },
  { id: "key", label: "Key", hint: "The key of what is playing, against the references" },
  { id: "depth", label: "Depth", hint: "Front and back, returns and EQ against the reference" },
  { id: "phase", label: "Phase", hint: "Correlation and the goniometer, against the reference" },
  { id: "bands", label: "Bands", hint: "Listen to, cut and fix one band at a time" },
  { id: "assistant", label: "Assistant", hint: "Finds what is wrong with the mix, fixes it in Live and listens again" },
] as const;

export type TabId = (typeof TABS)[number]["id"];
export const TAB_IDS = TABS.map((t) => t.id) as TabId[];

export type CardId = "analyser" | "phase" | "loudness" | "key" | "depth" | "bands";
