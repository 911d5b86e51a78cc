// Idle callbacks for a web view without them. The editor parses the rest of a document in
// idle slices of whatever the deadline leaves, and without `requestIdleCallback` it falls back
// to fixed slices of 100 ms, each a frame skipped while a long document is read. A deadline of
// our own keeps each slice short enough for the frame after it; the rest waits for the next turn.
// A slice starts once a frame has been drawn: started at once it would run in the same wait for
// a frame as the task that asked for it (opening a document, say), adding its time to that one's.
import { afterNextPaint } from "./tasks";

/** How long an idle slice may run: room for a frame at 60 Hz around it. */
export const IDLE_SLICE_MS = 30;

interface IdleWindow {
  requestIdleCallback?: (callback: IdleRequestCallback, options?: IdleRequestOptions) => number;
  cancelIdleCallback?: (handle: number) => void;
}

/** Gives `target` idle callbacks with a short deadline unless it has its own. */
export function installIdleCallbacks(target: IdleWindow = globalThis as IdleWindow, afterPaint: (task: () => void) => void = afterNextPaint): void {
  if (typeof target.requestIdleCallback === "function") return;
  const waiting = new Set<number>();
  let lastHandle = 0;
  target.requestIdleCallback = (callback) => {
    const handle = ++lastHandle;
    waiting.add(handle);
    afterPaint(() => {
      if (!waiting.delete(handle)) return;
      const end = performance.now() + IDLE_SLICE_MS;
      callback({ didTimeout: false, timeRemaining: () => Math.max(0, end - performance.now()) });
    });
    return handle;
  };
  target.cancelIdleCallback = (handle) => void waiting.delete(handle);
}

installIdleCallbacks();
