export const PRODUCT = {
  name: "Kestrine",
  about:
    "Hears the mix as you work: the spectrum and the space, loudness and peaks, the key, depth, phase and the bands, held against your reference mixes and the other tracks.",
  live: "Kestrine reads the track names and the transport from a small script inside Live on this computer. Nothing leaves the machine.",
  layout: "",
  notices: "Built with JUCE and React; their notices ship in THIRD_PARTY_NOTICES.md with the plug-in.",
} as const;
