// A task queue of the page's own: a message posted to itself runs after the
// input events and frames already due, where a zero timeout may wait 4 ms
// (and test clocks stop it).

const queue: (() => void)[] = [];
const channel = new MessageChannel();
channel.port1.onmessage = () => queue.shift()?.();

export function postTask(task: () => void): void {
  queue.push(task);
  channel.port2.postMessage(null);
}

/** Resolves in a task of its own, so the page may draw a frame before the caller goes on. */
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => postTask(resolve));
}

/** Runs `task` once the next frame has been drawn: a task posted from the frame callback runs after that frame's paint. */
export function afterNextPaint(task: () => void): void {
  requestAnimationFrame(() => postTask(task));
}

/** Runs `task` once `frames` frames (at least one) have been drawn, each counted as afterNextPaint counts it. */
export function afterPaints(frames: number, task: () => void): void {
  if (frames <= 1) afterNextPaint(task);
  // Asked for inside a frame callback, the frame after that one.
  else requestAnimationFrame(() => afterPaints(frames - 1, task));
}

/** Resolves once the next frame has been drawn (see afterNextPaint). */
export function nextPaint(): Promise<void> {
  return new Promise((resolve) => afterNextPaint(resolve));
}
