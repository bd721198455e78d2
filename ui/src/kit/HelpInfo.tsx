import { HELP, type HelpId } from "./helpTexts";

/** A "?" disclosure with what a panel shows, how to read it and what to do. */
export function HelpInfo({ id }: { id: HelpId }) {
  const help = HELP[id];
  return (
    <details className="help">
      <summary className="help__summary" title="What this panel shows" aria-label="What this panel shows">
        ?
      </summary>
      <div className="help__body">
        <p>
          <strong>What.</strong> {help.what}
        </p>
        <p>
          <strong>Read it.</strong> {help.read}
        </p>
        <p>
          <strong>Do.</strong> {help.act}
        </p>
      </div>
    </details>
  );
}
