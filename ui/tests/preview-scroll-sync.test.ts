// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { setupSplitScrollSync } from "../src/preview";

describe("split-view scroll coupling", () => {
  function pane() {
    let report: (line: number) => void = () => undefined;
    return {
      onScroll: (callback: (line: number) => void) => {
        report = callback;
      },
      scrollToLine: vi.fn(),
      report: (line: number) => report(line),
    };
  }

  function coupled() {
    const editor = pane();
    const preview = pane();
    const state = { viewMode: "split" };
    const frames: (() => void)[] = [];
    setupSplitScrollSync(editor, preview, state, (callback) => frames.push(callback));
    const frame = () => frames.splice(0).forEach((run) => run());
    return { editor, preview, state, frame };
  }

  it("moves the other pane only in the split view and swallows its echo for two frames", () => {
    const { editor, preview, state, frame } = coupled();
    editor.report(12);
    expect(preview.scrollToLine).toHaveBeenCalledWith(12);
    preview.report(12.4);
    frame();
    preview.report(12.4);
    expect(editor.scrollToLine).not.toHaveBeenCalled();
    frame();
    preview.report(20.5);
    expect(editor.scrollToLine).toHaveBeenCalledWith(20.5);

    frame();
    frame();
    state.viewMode = "edit";
    editor.report(3);
    expect(preview.scrollToLine).toHaveBeenCalledTimes(1);
  });

  it("swallows a late echo that names the line the pane was moved to, and follows the pane once it is scrolled on", () => {
    const { editor, preview, frame } = coupled();
    preview.report(1275);
    expect(editor.scrollToLine).toHaveBeenCalledWith(1275);
    // The frames ran before the editor's scroll events came, as on a loaded machine.
    frame();
    frame();
    editor.report(1275.04);
    editor.report(1275);
    expect(preview.scrollToLine).not.toHaveBeenCalled();
    editor.report(1290);
    expect(preview.scrollToLine).toHaveBeenCalledWith(1290);
    // The editor leads now: the preview's answer to that move is its echo, the editor's own reports are not.
    frame();
    frame();
    preview.report(1290);
    editor.report(1275);
    expect(editor.scrollToLine).toHaveBeenCalledTimes(1);
    expect(preview.scrollToLine).toHaveBeenLastCalledWith(1275);
  });

  it("never holds back the pane that leads, so its last scroll is followed", () => {
    const { editor, preview, frame } = coupled();
    editor.report(12);
    frame();
    editor.report(13);
    editor.report(14.25);
    expect(preview.scrollToLine.mock.calls).toEqual([[12], [13], [14.25]]);
    // The first move's two frames are over, the last one's are not: its echo is still swallowed.
    frame();
    preview.report(14.2);
    expect(editor.scrollToLine).not.toHaveBeenCalled();
    frame();
    preview.report(30);
    expect(editor.scrollToLine).toHaveBeenCalledWith(30);
  });
});
