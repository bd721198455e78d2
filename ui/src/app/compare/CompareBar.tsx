// The compare bar in the header: this instance's name, the reference and overlays, snapshot
// capture and the reference's state. It reads the frames through selectors, so a meters frame
// that changes nothing it shows renders nothing.
import { memo, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { setReference, snapshotCapture } from "../../bridge/native";
import { peersStateStore, selectReferenceStatus, selectSnapshotState, useMetersSelector, usePeersShown, usePeersState, useSpectrumSelector } from "../../bridge/stores";
import { SegmentedControl } from "../../kit/SegmentedControl";
import { CompareMenu } from "./CompareMenu";
import { renameInstance } from "./naming";
import { captureRequest, confirmedChoice, NAME_LIMIT, shownReference, SNAPSHOT_NAME_LIMIT, statusPill, type CaptureMode, type Choice } from "../../kit/compareLogic";
import { firstCharacters } from "../../kit/characters";

const GIVE_UP_MS = 3000;
const NOTE_MS = 6000;
const MODES: CaptureMode[] = ["seconds", "loop", "bars"];

export function CompareBar({ liveConnected }: { liveConnected: boolean }) {
  const peersState = usePeersState();
  const peers = usePeersShown();
  const ref = useMetersSelector(selectReferenceStatus);
  const snapshots = useSpectrumSelector(selectSnapshotState);
  const [pending, setPending] = useState<Choice | null>(null);
  const [note, setNote] = useState("");

  // A choice is confirmed when the native side reports it, or the snapshot it asked for is the wanted one.
  useEffect(() => {
    if (pending === null) return;
    const confirmed = confirmedChoice(ref.refPeer, ref.refSnapshot);
    if (confirmed === pending || (pending.startsWith("snap:") && snapshots.wanted === pending.slice(5))) setPending(null);
  }, [pending, ref.refPeer, ref.refSnapshot, snapshots.wanted]);
  useEffect(() => {
    if (pending === null) return;
    const timer = setTimeout(() => {
      setPending(null);
      setNote("The reference did not change: Kestrine could not load what you picked.");
    }, GIVE_UP_MS);
    return () => clearTimeout(timer);
  }, [pending]);
  useEffect(() => {
    if (!note) return;
    const timer = setTimeout(() => setNote(""), NOTE_MS);
    return () => clearTimeout(timer);
  }, [note]);

  const choose = (choice: Choice) => {
    setPending(choice);
    setNote("");
    const p = choice.startsWith("snap:") ? { snapshot: choice.slice(5) } : { peer: choice.startsWith("peer:") ? choice.slice(5) : "" };
    void setReference(p).then((state) => {
      if (state) peersStateStore.update(state);
      else {
        setPending(null);
        setNote("The plug-in did not answer.");
      }
    });
  };

  const shown = shownReference(pending, ref.refPeer, peersState?.refPeer ?? "", snapshots.wanted, ref.refSnapshot);
  const pill = statusPill(ref.refSource, ref.refPeer, ref.refSnapshot, shown, peers, snapshots.list.length);
  const current: Choice = pending ?? (shown.snapshot ? `snap:${shown.snapshot}` : shown.peer ? `peer:${shown.peer}` : "");

  return (
    <div className="compare-bar">
      <NameField />
      <CompareMenu value={current} source={ref.refSource} peers={peers} snapshots={snapshots} onChoose={choose} />
      <CaptureControl liveConnected={liveConnected} count={snapshots.list.length} />
      <span className={`pill compare-pill${pill.state === "on" ? " pill--on" : pill.state === "waiting" ? " pill--waiting" : ""}`} title={pill.title}>
        {pill.swatch && <span className="swatch" style={{ background: pill.swatch }} aria-hidden="true" />}
        <span className="fit-text">{pill.text}</span>
      </span>
      {snapshots.error && !snapshots.capturing && <span className="compare-bar__error" role="alert">{snapshots.error}</span>}
      {note && <span className="compare-bar__error" role="status">{note}</span>}
    </div>
  );
}

// Its own subscriptions re-render it; a render of the bar alone would set the input's attributes again.
const NameField = memo(function NameField() {
  const peersState = usePeersState();
  const name = peersState?.self?.name ?? "";
  const colour = peersState?.self?.colour ?? "#888888";
  const [text, setText] = useState(name);
  const [why, setWhy] = useState("");
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setText(name);
  }, [name]);

  const commit = () => {
    editing.current = false;
    const next = text.trim();
    if (next && next !== name) {
      setWhy("");
      // The field shows the name the instance really has once the editor answers, and why
      // when that is not the one typed.
      void renameInstance(next).then((outcome) => {
        if (editing.current) return;
        setText(outcome.name);
        setWhy(outcome.why);
      });
    } else setText(name);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") e.currentTarget.blur();
    else if (e.key === "Escape") {
      editing.current = false;
      setText(name);
      const input = e.currentTarget;
      setTimeout(() => input.blur(), 0);
    }
  };
  return (
    <span className="compare-bar__name">
      <span className="swatch" style={{ background: colour }} aria-hidden="true" />
      <input
        type="text"
        aria-label="Instance name"
        aria-describedby={why ? "compare-bar-name-why" : undefined}
        placeholder="name this track"
        title="This instance's name, as the other Kestrine instances see it"
        value={text}
        onFocus={() => (editing.current = true)}
        onChange={(e) => {
          setText(firstCharacters(e.target.value, NAME_LIMIT));
          setWhy("");
        }}
        onBlur={commit}
        onKeyDown={onKey}
      />
      {why && (
        <span id="compare-bar-name-why" className="compare-bar__error" role="alert">
          {why}
        </span>
      )}
    </span>
  );
});

function CaptureControl({ liveConnected, count }: { liveConnected: boolean; count: number }) {
  const snapshots = useSpectrumSelector(selectSnapshotState);
  const [naming, setNaming] = useState(false);
  const [name, setNameText] = useState("");
  const [mode, setMode] = useState<CaptureMode>("seconds");
  const [from, setFrom] = useState("1");
  const [to, setTo] = useState("8");
  const [refusal, setRefusal] = useState("");
  const group = useRef<HTMLDivElement>(null);
  // A click inside the group keeps it open, whether or not the click moves focus: WebKit on
  // macOS does not focus a button it clicks, so the field's blur names nothing inside.
  const pressedInside = useRef(false);
  useEffect(() => {
    if (!naming) return;
    const onDown = (e: PointerEvent) => {
      pressedInside.current = Boolean(group.current?.contains(e.target as Node));
      if (!pressedInside.current) setNaming(false);
    };
    const onUp = () => {
      pressedInside.current = false;
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("pointerup", onUp, true);
    document.addEventListener("pointercancel", onUp, true);
    return () => {
      pressedInside.current = false;
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("pointerup", onUp, true);
      document.removeEventListener("pointercancel", onUp, true);
    };
  }, [naming]);

  if (snapshots.capturing) {
    // Where the header is short of room the word is hidden from sight and the share stays.
    const text = snapshots.waiting ? (
      "Waiting for Live…"
    ) : (
      <>
        <span className="capture-pill__word">Capturing </span>
        {Math.round(snapshots.progress * 100)}%
      </>
    );
    return (
      <span className="pill capture-pill" title={`Capturing ${snapshots.name}: ${snapshots.source}`}>
        <span className="capture-pill__bar" style={{ width: `${Math.min(100, Math.max(0, snapshots.progress * 100))}%` }} />
        <span className="capture-pill__text">{text}</span>
      </span>
    );
  }
  if (!naming) {
    return (
      <button
        type="button"
        className="button compare-bar__snapshot"
        title="Play the track you want to match, press Snapshot, name it and press Enter. Ten seconds are averaged and saved."
        onClick={() => {
          setNameText(`Reference ${count + 1}`);
          setMode("seconds");
          setRefusal("");
          setNaming(true);
        }}
      >
        ◎ <span className="compare-bar__snapshot-label">Snapshot</span>
      </button>
    );
  }

  const capture = () => {
    setNaming(false);
    setRefusal("");
    const request = captureRequest(name, mode, liveConnected, from, to);
    if (!request) return;
    // A capture the native side will not start answers with its reason: the group opens again
    // with what was asked, and says why.
    void snapshotCapture(request).then((reply) => {
      if (reply.refusal === null) return;
      setRefusal(reply.refusal);
      setNaming(true);
    });
  };
  const onKey = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === "Enter") capture();
    else if (e.key === "Escape") setNaming(false);
  };
  return (
    <div
      ref={group}
      className="compare-bar__naming"
      onBlur={(e) => {
        if (!group.current?.contains(e.relatedTarget as Node | null) && !pressedInside.current) setNaming(false);
      }}
    >
      <input
        type="text"
        autoFocus
        aria-label="Snapshot name, Enter to capture"
        placeholder="name, then Enter"
        value={name}
        onChange={(e) => setNameText(firstCharacters(e.target.value, SNAPSHOT_NAME_LIMIT))}
        onKeyDown={onKey}
      />
      {liveConnected && (
        <SegmentedControl
          label="Capture length"
          title="What to average: the next ten seconds, Live's loop brace, or bars played by Live from the start"
          options={["10 s", "Loop", "Bars"]}
          index={MODES.indexOf(mode)}
          onChange={(i) => setMode(MODES[i])}
        />
      )}
      {liveConnected && mode === "bars" && (
        <>
          <input type="text" inputMode="numeric" aria-label="From bar" className="compare-bar__bar" value={from} onChange={(e) => setFrom(e.target.value.replace(/\D/g, ""))} />
          <span>to</span>
          <input type="text" inputMode="numeric" aria-label="To bar" className="compare-bar__bar" value={to} onChange={(e) => setTo(e.target.value.replace(/\D/g, ""))} onKeyDown={onKey} />
        </>
      )}
      <button type="button" className="button button--primary" onClick={capture}>
        Go
      </button>
      {refusal && (
        <span className="compare-bar__error" role="alert">
          {refusal}
        </span>
      )}
    </div>
  );
}
