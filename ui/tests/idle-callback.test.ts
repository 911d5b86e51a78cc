// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { IDLE_SLICE_MS, installIdleCallbacks } from "../src/common/idle-callback";

/** A window without idle callbacks whose paints the test draws. */
function paintedWindow() {
  const target: { requestIdleCallback?: (callback: IdleRequestCallback) => number; cancelIdleCallback?: (handle: number) => void } = {};
  const afterPaint: (() => void)[] = [];
  installIdleCallbacks(target, (task) => afterPaint.push(task));
  return { target, paint: () => afterPaint.splice(0).forEach((task) => task()) };
}

describe("idle callbacks of our own", () => {
  it("run after the next paint with a deadline of one slice", () => {
    const { target, paint } = paintedWindow();
    const left: number[] = [];
    target.requestIdleCallback!((deadline) => left.push(deadline.timeRemaining()));
    expect(left).toEqual([]);
    paint();
    expect(left).toHaveLength(1);
    expect(left[0]).toBeGreaterThan(0);
    expect(left[0]).toBeLessThanOrEqual(IDLE_SLICE_MS);
  });

  it("never run once cancelled, and leave the others be", () => {
    const { target, paint } = paintedWindow();
    const ran: string[] = [];
    const first = target.requestIdleCallback!(() => ran.push("first"));
    target.requestIdleCallback!(() => ran.push("second"));
    target.cancelIdleCallback!(first);
    paint();
    expect(ran).toEqual(["second"]);
  });

  it("leave a window's own in place", () => {
    const own = () => 7;
    const target = { requestIdleCallback: own };
    installIdleCallbacks(target, () => {});
    expect(target.requestIdleCallback).toBe(own);
  });
});
