// The page's first conversion runs cold: the converter's and the sanitiser's
// code has not been compiled yet, and the preview's styles and faces have
// never been laid out, so the first document shown takes several times as
// long as the next (a 20 KB document's first screenful 200 ms where another
// then takes 50). A small built-in sample sent through the same path in idle
// time, converted in tasks of a few blocks and laid out hidden, makes the
// first document the user opens pay only for its own work.
import { BlockPreview } from "./block-render";
import type { PrepareFragment } from "./block-showing";

/** Where the warm-up runs: what the preview does to every converted piece, how it lays out copies unseen, when it may run. */
export interface WarmUpPlace {
  prepare: PrepareFragment;
  /** Lays out copies of `nodes` as the pane would, unseen, and takes them out again. */
  layOut: (nodes: readonly ChildNode[]) => void;
  /** Runs `task` when the page is idle. */
  schedule: (task: () => void) => void;
}

/**
 * Times the sample is converted: the engine compiles a function better only
 * after it has run a while, and the first rounds run the slowest code.
 */
const ROUNDS = 4;
/** Source characters converted in one task of the warm-up: a few milliseconds of cold code. */
const WARM_BATCH_CHARS = 300;

/** Something of each kind of block and inline markup an ordinary document holds. */
function sample(round: number): string {
  return `# A sample document ${round}

Some *emphasis*, **strong text**, \`code\`, ~~struck~~, a [link](https://example.org "Title"),
a [reference][ref], an autolink <https://example.org> and a picture ![alt](picture.png).
A line with a <kbd>key</kbd> and an HTML <span title="x">span</span>.

## A list

- An item with *emphasis*
- [ ] A task
- [x] A task done
  1. A nested ordered item
  2. Another one

> A quotation with **strong text**
> over two lines.

> [!NOTE]
> An alert.

| Column | Another | A third |
| :----- | :-----: | ------: |
| a      | *b*     | \`c\`   |
| d      | e       | f       |

\`\`\`
A code block
  indented inside
\`\`\`

    Indented code

---

<details>
<summary>A folded section</summary>

Its text.

</details>

[ref]: https://example.org/reference
`;
}

/** Converts and lays out the sample ROUNDS times, each step in an idle task of its own; resolves when done. */
export function warmUp(place: WarmUpPlace): Promise<void> {
  return new Promise((resolve) => {
    let round = 0;
    const nextRound = () => {
      if (round === ROUNDS) {
        resolve();
        return;
      }
      round++;
      const model = document.createElement("div");
      const blocks = new BlockPreview(model, place.prepare, () => {}, () => {}, {
        wholeChars: 0,
        firstChars: WARM_BATCH_CHARS,
        batchChars: WARM_BATCH_CHARS,
        taskMs: 0,
        schedule: place.schedule,
      });
      const layOutWhenShown = () => {
        if (blocks.waiting) {
          place.schedule(layOutWhenShown);
          return;
        }
        // One block a task: the first layout of each kind of block loads its faces, tens of milliseconds each.
        const nodes = Array.from(model.childNodes);
        const layOutNext = () => {
          const node = nodes.shift();
          if (node === undefined) {
            nextRound();
            return;
          }
          place.layOut([node]);
          place.schedule(layOutNext);
        };
        place.schedule(layOutNext);
      };
      const text = sample(round);
      place.schedule(() => {
        blocks.update(text);
        place.schedule(layOutWhenShown);
      });
    };
    place.schedule(nextRound);
  });
}
