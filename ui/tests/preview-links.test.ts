// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { setupPreviewLinks, type PreviewLinkActions } from "../src/preview";
import { parseLinkTarget } from "../src/preview/links";
import { cleanPageAfterEach, makePreview } from "./helpers/preview-pane";

cleanPageAfterEach();

describe("link targets", () => {
  it.each([
    ["b.md", { path: "b.md", fragment: null }],
    ["b.md#top", { path: "b.md", fragment: "top" }],
    ["b.md#", { path: "b.md", fragment: null }],
    ["#top", { path: "", fragment: "top" }],
    ["#", { path: "", fragment: null }],
    ["a%20b.md#x%20y", { path: "a b.md", fragment: "x y" }],
    ["100%.md#50%", { path: "100%.md", fragment: "50%" }],
    ["b.md?raw=1#top", { path: "b.md", fragment: "top" }],
    ["b.md#top#again", { path: "b.md", fragment: "top#again" }],
  ])("%s", (href, target) => {
    expect(parseLinkTarget(href)).toEqual(target);
  });
});

describe("links", () => {
  function setup(activePath: string | null) {
    const { container } = makePreview();
    const actions = {
      openExternal: vi.fn().mockResolvedValue(undefined),
      activeFilePath: () => activePath,
      openFile: vi.fn(async () => true),
      whenPreviewShown: vi.fn(async () => {}),
    } satisfies PreviewLinkActions;
    setupPreviewLinks(container, actions);
    const click = (href: string) => {
      const anchor = document.createElement("a");
      anchor.setAttribute("href", href);
      container.querySelector(".preview-content")!.appendChild(anchor);
      const event = new MouseEvent("click", { bubbles: true, cancelable: true });
      anchor.dispatchEvent(event);
      return event;
    };
    return { actions, click };
  }

  it("opens web links outside and cancels the navigation", () => {
    const { actions, click } = setup("/w/a.md");
    const event = click("https://example.org/x");
    expect(event.defaultPrevented).toBe(true);
    expect(actions.openExternal).toHaveBeenCalledWith("https://example.org/x");
  });

  it.each([
    ["sibling file", "b.md", "/w/doc/b.md"],
    ["parent folder", "../notes/c.MARKDOWN", "/w/notes/c.MARKDOWN"],
    ["a percent-encoded folder name", "target%20dir/moved.md", "/w/doc/target dir/moved.md"],
    ["encoded non-ASCII and a literal percent", "caf%C3%A9/100%.md", "/w/doc/caf\u00e9/100%.md"],
    ["an invalid encoding taken as written", "100%.md", "/w/doc/100%.md"],
  ])("opens a relative Markdown link: %s", (_name, href, opened) => {
    const { actions, click } = setup("/w/doc/a.md");
    click(href);
    expect(actions.openFile).toHaveBeenCalledWith(opened);
  });

  it.each([
    ["a plain-text file", "/w/a.md", "notes.txt"],
    ["a mail link", "/w/a.md", "mailto:me@example.org"],
    ["any link in a gist tab", "gist://abc/a.md", "b.md"],
    ["no active tab", null, "b.md"],
  ])("ignores %s", (_name, active, href) => {
    const { actions, click } = setup(active);
    click(href);
    expect(actions.openFile).not.toHaveBeenCalled();
    expect(actions.openExternal).not.toHaveBeenCalled();
  });

  it.each([
    ["a heading of a sibling file", "tutorial.md#top", "/w/doc/tutorial.md", "top"],
    ["a heading in a parent folder's file", "../guide/other.md#some-heading", "/w/guide/other.md", "some-heading"],
    ["a file named with ./", "./other.md#part-2", "/w/doc/other.md", "part-2"],
    ["an encoded name and heading", "my%20notes.md#caf%C3%A9", "/w/doc/my notes.md", "caf\u00e9"],
    ["a query before the heading", "other.md?plain=1#intro", "/w/doc/other.md", "intro"],
  ])("opens %s and scrolls its preview there once shown", async (_name, href, opened, id) => {
    const { actions, click } = setup("/w/doc/a.md");
    const heading = document.createElement("h2");
    heading.id = id;
    heading.scrollIntoView = vi.fn();
    actions.openFile.mockImplementation(async () => {
      document.querySelector(".preview-content")!.appendChild(heading);
      return true;
    });
    click(href);
    expect(actions.openFile).toHaveBeenCalledWith(opened);
    await vi.waitFor(() => expect(heading.scrollIntoView).toHaveBeenCalledWith({ behavior: "auto" }));
    expect(actions.whenPreviewShown).toHaveBeenCalled();
  });

  it("scrolls to a heading for a fragment link", () => {
    const { click } = setup("/w/a.md");
    const heading = document.createElement("h2");
    heading.id = "images";
    const scrolled = vi.fn();
    heading.scrollIntoView = scrolled;
    document.querySelector(".preview-content")!.appendChild(heading);
    click("#images");
    expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth" });
  });

  it.each([
    ["glides there where the preview has the heading", true, 0],
    ["scrolls to the drawn heading where it has none", false, 1],
  ])("for a fragment link, a preview that draws only what is in view %s", (_name, glided, scrolls) => {
    const { actions, click } = setup("/w/a.md");
    const glideToAnchor = vi.fn(() => glided);
    Object.assign(actions, { glideToAnchor });
    const heading = document.createElement("h2");
    heading.id = "images";
    heading.scrollIntoView = vi.fn();
    document.querySelector(".preview-content")!.appendChild(heading);
    click("#images");
    expect(glideToAnchor).toHaveBeenCalledWith("images");
    expect(heading.scrollIntoView).toHaveBeenCalledTimes(scrolls);
  });
});
