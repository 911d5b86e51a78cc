// Idle callbacks for a web view without them. The editor parses the rest of a document in
// idle slices of whatever the deadline leaves, and without `requestIdleCallback` it falls back
// to fixed slices of 100 ms, each a frame skipped while a long document is read. A deadline of
// our own keeps each slice short enough for the frame after it; the rest waits for the next turn.

/** How long an idle slice may run: room for a frame at 60 Hz around it. */
export const IDLE_SLICE_MS = 30;

interface IdleWindow {
  requestIdleCallback?: (callback: IdleRequestCallback, options?: IdleRequestOptions) => number;
  cancelIdleCallback?: (handle: number) => void;
}

/** Gives `target` idle callbacks with a short deadline unless it has its own. */
export function installIdleCallbacks(target: IdleWindow = globalThis as IdleWindow): void {
  if (typeof target.requestIdleCallback === "function") return;
  target.requestIdleCallback = (callback) => {
    return setTimeout(() => {
      const end = performance.now() + IDLE_SLICE_MS;
      callback({ didTimeout: false, timeRemaining: () => Math.max(0, end - performance.now()) });
    }, 0) as unknown as number;
  };
  target.cancelIdleCallback = (handle) => clearTimeout(handle);
}

installIdleCallbacks();
