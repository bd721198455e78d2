export interface HelpText {
  what: string;
  read: string;
  act: string;
}

export const HELP = {
  wave: {
    what: "The waveform over time. L and R, Mid and Side, or your track against the reference on the same time base.",
    read: "Main / Ref with a reference chosen: two traces that line up are in phase; one mirroring the other is cancelling. Longer time bases show an envelope instead of samples.",
    act: "If the reference trace is the mirror image of yours, flip Invert on the Phase card or nudge the track in time.",
  },
  spectrum: {
    what: "Level per frequency, 20 Hz to 20 kHz. Main is your track; Ref is the reference in orange with the overlap shaded; Others are the other instances in the session.",
    read: "Peaks are where the energy is. Slope 3 makes pink noise read flat, so a tilt down of 1.5 to 2 dB per octave is what finished records look like. Two or more references draw a corridor: inside it is the target.",
    act: "Where your track sits above the corridor or the reference, that zone is where to cut. Alt-click a trouble chip on the Bands card to sweep there. Press Before to freeze the trace, make the change, and see the difference. The analyser is for finding, not deciding: if the low end looks messy but sounds fine, leave it; a high-pass on everything is how mixes go thin.",
  },
  space: {
    what: "Where things sit: frequency up the side, stereo position across. Each dot is one FFT bin placed by its left-right balance and lit by its level.",
    read: "A tall narrow column in the middle is mono; a wide cloud is stereo. The guide boxes are where instruments usually live. With Crowd on, orange cells are where two sources have energy at the same place, and the free runs are named at the bottom.",
    act: "Move a fighting element left or right, or cut it in that zone, until the cell stops glowing. Wheel to zoom into a region; double-click to reset.",
  },
  phase: {
    what: "How the two channels, and your track against the reference, agree in time.",
    read: "L to R near +1 is mono-compatible; near 0 is wide; below 0 will cancel in mono. Main to Ref below 150 Hz answers whether the bass and the kick are adding up or cancelling.",
    act: "Cancelling low end: try Invert, then nudge the later track earlier. Level match brings your track to the reference's loudness so the comparison is fair.",
  },
  loudness: {
    what: "EBU R128 loudness: momentary, short-term and integrated, plus loudness range, true peak and clips. Targets are what streaming services normalise to.",
    read: "Integrated is the number a service reads. PLR and PSR say how much peak sits above the loudness: low numbers mean heavy limiting. With references ticked, the ranges say whether you are inside the set.",
    act: "Mix for shape first and level last. If true peak is over the target, pull the limiter ceiling down before touching anything else.",
  },
  key: {
    what: "The musical key, from the energy in each of the twelve pitch classes matched against Krumhansl key profiles.",
    read: "Detect listens for the chosen seconds and reports the key, its Camelot code, the relative key and the confidence margin. The chroma bars show what it heard.",
    act: "Use the Camelot code to pick compatible reference tracks and to check a sample sits in the song's key.",
  },
  depth: {
    what: "Front-to-back placement from four cues the ear uses: brightness, attack, width and air. Below it, the zones where your track and the reference share the most energy.",
    read: "Bright, punchy, narrow and airy reads as close. Dull, smeared, wide and dark reads as far. With references ticked, the strip shows where the set sits so you can place yours relative to it.",
    act: "To push back: roll off highs, soften attacks, widen. To bring forward: keep the top end and transients, keep it narrow and dry. Click a competing zone to cut it.",
  },
  stage: {
    what: "The landscape as a picture: every source placed left-to-right by where its energy sits and front-to-back by the depth cues (brightness, attack, width, air). This track, the reference, the other instances and the ticked references.",
    read: "Front is the bottom. Sources stacked at one depth are a flat plane; a spread from front to back is a landscape. Dashed rings are saved references.",
    act: "Push things back with less top end, softer attacks and a shared reverb; bring the lead forward by keeping it dry, narrow and bright. One place, not three.",
  },
  alerts: {
    what: "Everything Kestrine can detect, in one list: out-of-phase stereo, low end cancelling, clashes, competing zones, leaving the reference envelope, true peak over, clips, louder than the target.",
    read: "The pill counts what is wrong right now. The coverage table shows each verdict and whether it is firing; the scenario buttons play built-in signals that trip each one, so you can see and hear every alert without a session.",
    act: "Click an alert to jump to its panel. Scenarios replace your audio; Too hot is full scale, so turn the monitors down first.",
  },
  landscape: {
    what: "How the set is wired for space, read from Live: the return tracks, who sends to each, which delays feed which reverbs, and which tracks carry a private reverb or delay instead. Below it, the EQ audit: where the high-passes sit, which returns have no EQ, and a button that bypasses this track's chain to hear it raw.",
    read: "Depth comes from a small shared palette everybody sends into, delays sent on into reverbs. A delay return that feeds no reverb sits in front of the mix; a track with its own reverb is in its own room.",
    act: "Send private effects into the shared returns. Send the delay returns a little of the room or plate. EQ the returns: a low cut, a low-mid cut, and a high cut to push them back. On kick and bass prefer a low shelf to a high-pass. And bypass the chain before you add to it: a track that sits better raw did not need the EQ.",
  },
  bands: {
    what: "Listening tools. Listen bands solo parts of the spectrum; trouble spots boost or cut the usual problem frequencies; the sweep is a free band; the trainer swaps the track for pink noise through the same filters.",
    read: "Stack any listen bands to hear them together. Boost a trouble spot to find the problem, then switch to Cut to remove it. Level match keeps the volume honest while you compare.",
    act: "Learn the five trouble spots with the trainer first. The exact frequency matters less than the range: the shaded run on the spectrum is how wide the bell really is, a torch not a laser. Then use Cut on the real track and A/B with Before, or Bypass my chain on the Depth card.",
  },
} satisfies Record<string, HelpText>;

export type HelpId = keyof typeof HELP;
