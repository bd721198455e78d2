import { useCallback, useEffect, useRef, useState } from "react";
import { liveCommand } from "../../bridge/native";
import { normaliseEqAudit } from "../../bridge/liveRecords";
import { bypassChain, keepOff, putBackChain, useBypass } from "./bypassState";
import { eqAuditOf, highPassText, returnEqText, returnNoEqText, returnsAdvice, type AuditReturn, type EqAudit } from "./depthLogic";
import { addEqOn, useAddEq } from "./addEqState";

export const AUDIT_POLL_MS = 10000;

export function EqAdvicePanel({ connected, instanceName }: { connected: boolean; instanceName: string }) {
  const [audit, setAudit] = useState<EqAudit | null>(null);
  const { adding, message } = useAddEq();
  const alive = useRef(true);
  const bypass = useBypass();

  const reaudit = useCallback(async () => {
    const reply = await liveCommand("get_eq_audit");
    const raw = reply.ok ? normaliseEqAudit(reply.result) : null;
    if (alive.current && raw) setAudit(eqAuditOf(raw));
  }, []);

  useEffect(() => {
    alive.current = true;
    if (!connected) return;
    void reaudit();
    const timer = setInterval(() => void reaudit(), AUDIT_POLL_MS);
    return () => {
      alive.current = false;
      clearInterval(timer);
    };
  }, [connected, reaudit]);

  const add = async (r: AuditReturn) => {
    await addEqOn(r);
    if (alive.current) void reaudit();
  };

  // The bypass group stays reachable without Live while the chain is off, so it can be put back.
  const bypassGroup = (
    <div className="bypass">
      {bypass.kind === "idle" && (
        <>
          <span className="bypass__lead">Try</span>
          <button
            type="button"
            disabled={!instanceName || !connected}
            title={
              instanceName
                ? `Switch off everything before Kestrine on ${instanceName}, listen raw for a few seconds, and compare the spectrum with what it was. Keep it off or put it back.`
                : "Name this instance after its Live track first."
            }
            onClick={() => void bypassChain(instanceName)}
          >
            Bypass my chain
          </button>
          <span className="dim">Not every track needs EQ. Hear it raw before you decide.</span>
        </>
      )}
      {bypass.kind === "running" && <span>{bypass.phase === "raw" ? "Chain off, listening raw…" : "Listening to the chain first…"}</span>}
      {bypass.kind === "done" && (
        <>
          <span>Raw now. {bypass.text}</span>
          <button type="button" disabled={bypass.busy} onClick={() => keepOff()}>
            Keep it off
          </button>
          <button type="button" className="primary" disabled={bypass.busy} onClick={() => void putBackChain()}>
            Put back
          </button>
          {bypass.error && <p className="bad">{bypass.error}</p>}
        </>
      )}
      {bypass.kind === "note" && <span>{bypass.text}</span>}
    </div>
  );

  if (!connected) {
    return (
      <div className="eq-advice">
        <p className="depth__offline">Live is not connected. Link Kestrine to Live (the Live pill in the header) to audit the EQs in the set.</p>
        {bypass.kind === "done" && bypassGroup}
      </div>
    );
  }
  const advice = audit && returnsAdvice(audit);
  return (
    <div className="eq-advice">
      <h3 className="depth__head" title="The audit reads the EQ Eights in the set; other EQs are named but not read.">
        EQ · from Live
      </h3>
      {audit && (
        <>
          <p>{highPassText(audit)}</p>
          <ul className="eq-advice__returns">
            {audit.returns.map((r) => (
              <li key={r.index}>
                <span className={`badge badge--${r.kind}`}>{r.kind}</span> <strong>{r.name}</strong>{" "}
                {r.hasEq ? (
                  <span>{returnEqText(r)}</span>
                ) : (
                  <>
                    <span className={returnNoEqText(r).bad ? "bad" : undefined}>{returnNoEqText(r).text}</span>{" "}
                    <button
                      type="button"
                      className="small"
                      disabled={adding !== null}
                      title="Load an EQ Eight after the effect: low cut 200 Hz, -3 dB at 350 Hz, high cut 6 kHz"
                      onClick={() => void add(r)}
                    >
                      {adding === r.index ? "Adding…" : "Add EQ"}
                    </button>
                  </>
                )}
              </li>
            ))}
          </ul>
          {advice && <p className={advice.bad ? "bad" : undefined}>{advice.text}</p>}
        </>
      )}
      {message && <p className={message.bad ? "bad" : "good"}>{message.text}</p>}
      {bypassGroup}
    </div>
  );
}
