// How the preview's window reads the pane's layout: the page's own, or a test's laid out by hand.

/** How the window reads the pane's layout; the page's is `paneLayout`, tests give their own. */
export interface PaneLayout {
  /** The viewport's top, in the pane's scroll coordinates. */
  scrollTop(): number;
  setScrollTop(top: number): void;
  /** 0 while the pane is not laid out (hidden, or no layout at all): then everything is drawn. */
  viewportHeight(): number;
  /** The width text wraps at, for the estimates. */
  textWidth(): number;
  /** The top of a drawn element's border box, in the pane's scroll coordinates. */
  topOf(element: Element): number;
  /** Where the next block would start after a drawn element (its bottom and bottom margin). */
  endOf(element: Element): number;
  /** The element's top margin, which a spacer before it does not collapse as a block would. */
  marginTop(element: Element): number;
}

/** The layout of `pane` (the scrolling element) as the page lays it out. */
export function paneLayout(pane: HTMLElement): PaneLayout {
  const top = (element: Element) => element.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
  return {
    scrollTop: () => pane.scrollTop,
    setScrollTop: (value) => {
      pane.scrollTop = value;
    },
    viewportHeight: () => pane.clientHeight,
    textWidth: () => pane.clientWidth,
    topOf: top,
    endOf: (element) =>
      element.getBoundingClientRect().bottom - pane.getBoundingClientRect().top + pane.scrollTop +
      (Number.parseFloat(getComputedStyle(element).marginBottom) || 0),
    marginTop: (element) => Number.parseFloat(getComputedStyle(element).marginTop) || 0,
  };
}
