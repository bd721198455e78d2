// For tests: the real Remote Script inside the project's fake Live, in a Python process that
// answers one JSON line per request.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { NativeLive, Obj } from "../src/assistant/tools/live";

const BRIDGE = fileURLToPath(new URL("../../tests/live/tool_bridge.py", import.meta.url));

export class FakeLive {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly waiting: ((line: string) => void)[] = [];
  /** Every command sent, in order. */
  readonly sent: { type: string; params: Obj }[] = [];

  constructor(fixture = "tools") {
    this.child = spawn("/usr/bin/python3", [BRIDGE, fixture], { stdio: ["pipe", "pipe", "pipe"] });
    createInterface({ input: this.child.stdout }).on("line", (line) => this.waiting.shift()?.(line));
    this.child.stderr.on("data", () => {});
  }

  private ask(request: Obj): Promise<Obj> {
    return new Promise((resolve) => {
      this.waiting.push((line) => resolve(JSON.parse(line) as Obj));
      this.child.stdin.write(`${JSON.stringify(request)}\n`);
    });
  }

  readonly native: NativeLive = async (type, params) => {
    this.sent.push({ type, params });
    return (await this.ask({ op: "command", type, params })) as { ok: boolean; error: string; result: unknown };
  };

  state(): Promise<Obj> {
    return this.ask({ op: "state" });
  }

  /** The script's own command table: each command with what it declares it does to Live. */
  async commands(): Promise<{ type: string; effect: string }[]> {
    const r = await this.ask({ op: "commands" });
    return (r.commands as [string, string][]).map(([type, effect]) => ({ type, effect }));
  }

  async edit(...edits: Obj[]): Promise<void> {
    const r = await this.ask({ op: "edit", edits });
    if (r.ok !== true) throw new Error(String(r.error));
  }

  async close(): Promise<void> {
    await new Promise<void>((resolve) => {
      this.child.once("exit", () => resolve());
      this.child.stdin.write(`${JSON.stringify({ op: "quit" })}\n`);
    });
  }
}
