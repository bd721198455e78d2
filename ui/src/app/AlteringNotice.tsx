import type { AllParams } from "../bridge/paramHooks";
import { alteringItems, alteringValues, clearAlterations } from "./alterations";

export function AlteringNotice({ params }: { params: AllParams }) {
  const items = alteringItems(alteringValues(params));
  if (items.length === 0) return null;
  return (
    <div className="altering" role="status" title={`Kestrine is changing the sound: ${items.join(", ")}`}>
      <span className="altering__text fit-text">
        <strong>Altering</strong>
        <span className="altering__item">: {items.length === 1 ? items[0] : `${items.length} changes`}</span>
      </span>
      <button type="button" className="altering__clear" title="Clear: stop altering the sound" onClick={() => clearAlterations(params)}>
        Clear
      </button>
    </div>
  );
}
