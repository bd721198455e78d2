// Float arrays a display reuses from draw to draw, for what it works out and lets go of within
// one draw. Arrays made and dropped on every frame are freed by the collector in bulk, and the web
// view's allocator then hands their pages back to the system, to fault them in again for the next
// frames: at 15 to 30 draws a second that churn costs more than the arithmetic done in them.

export class ScratchFloats {
  private readonly arrays = new Map<string, Float32Array>();

  /**
   * The array kept under `name`, exactly `length` values long: the same one while the length stays,
   * holding whatever its last user left there. A draw must not keep it past its own end.
   */
  get(name: string, length: number): Float32Array {
    const kept = this.arrays.get(name);
    if (kept && kept.length === length) return kept;
    const fresh = new Float32Array(length);
    this.arrays.set(name, fresh);
    return fresh;
  }
}
