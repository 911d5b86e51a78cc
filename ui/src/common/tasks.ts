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

/** Resolves once the next frame has been drawn (see afterNextPaint). */
export function nextPaint(): Promise<void> {
  return new Promise((resolve) => afterNextPaint(resolve));
}
