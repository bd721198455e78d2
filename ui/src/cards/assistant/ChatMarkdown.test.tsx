import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { ChatMarkdown, inlineRuns, markdownBlocks } from "./ChatMarkdown";

describe("replies", () => {
  it("reads fences, lists and paragraphs from the top", () => {
    const text = "Intro line\nsecond line\n\n- one\n* two\n1. first\n2) second\n```js\nconst a = 1;\n\n- not a list\n```\nafter\n```\nopen to the end";
    expect(markdownBlocks(text.replace(/\n/g, "\r\n"))).toEqual([
      { kind: "p", text: "Intro line\nsecond line" },
      { kind: "list", ordered: false, items: ["one", "two"] },
      { kind: "list", ordered: true, items: ["first", "second"] },
      { kind: "code", text: "const a = 1;\n\n- not a list" },
      { kind: "p", text: "after" },
      { kind: "code", text: "open to the end" },
    ]);
  });

  it.each([
    ["`a*b*` and **bold** and *it*", [["code", "a*b*"], ["text", " and "], ["b", "bold"], ["text", " and "], ["i", "it"]]],
    ["2 * 3 * 4", [["text", "2 * 3 * 4"]]],
    ["**", [["text", "**"]]],
  ])("inline %j", (text, runs) => {
    expect(inlineRuns(text).map((r) => [r.kind, r.text])).toEqual(runs);
  });

  it("shows markup in a reply as text", () => {
    const html = renderToStaticMarkup(
      <ChatMarkdown text={'<img src=x onerror="alert(1)"> **<b>x</b>**\n```\n<script>alert(2)</script>\n```\n- `<svg onload=alert(3)>`'} />,
    );
    expect(html).not.toMatch(/<img|<script|<svg|<b>/);
    expect(html).toContain("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;");
    expect(html).toContain("&lt;script&gt;alert(2)&lt;/script&gt;");
  });
});
