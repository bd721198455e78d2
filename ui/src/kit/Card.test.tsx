// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Card } from "./Card";

afterEach(cleanup);

/** A panel that throws while drawing until the shared switch says it is mended; it keeps a count
 * of its own so a fresh mount shows. */
const faulty = { broken: true };
function Panel({ label }: { label: string }) {
  const [clicks, setClicks] = useState(0);
  if (faulty.broken) throw new Error(`Cannot read properties of null (reading 'provider') — ${label}`);
  return (
    <button type="button" onClick={() => setClicks(clicks + 1)}>
      {label} {clicks}
    </button>
  );
}

describe("a panel that faults", () => {
  it("shows a sentence in its own card, leaves the other cards drawn, and Reset starts it afresh", () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    faulty.broken = true;
    render(
      <>
        <Card title="Assistant">
          <Panel label="Chat ✦ 会話" />
        </Card>
        <Card title="Loudness">
          <p>−14.2 LUFS</p>
        </Card>
      </>,
    );
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain(
      "The Assistant panel ran into a fault and stopped drawing (Cannot read properties of null (reading 'provider') — Chat ✦ 会話). The other panels carry on.",
    );
    expect(screen.getByText("−14.2 LUFS")).toBeTruthy();
    expect(screen.getByRole("region", { name: "Assistant" }).contains(alert)).toBe(true);

    faulty.broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Reset this panel" }));
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Chat ✦ 会話 0" }));
    expect(screen.getByRole("button", { name: "Chat ✦ 会話 1" })).toBeTruthy();
    quiet.mockRestore();
  });
});
