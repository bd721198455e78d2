// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { App } from "./App";

describe("App", () => {
  it("shows the product name and the logo", () => {
    render(<App />);
    expect(screen.getByRole("heading", { name: "Kestrine" })).toBeTruthy();
    expect(screen.getByAltText("Quorvell").getAttribute("src")).toBe("./kestrine-head.png");
  });
});
