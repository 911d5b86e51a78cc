// The page's first conversion runs cold: the converter's and the sanitiser's
// code has not been compiled yet, and the preview's styles and faces have
// never been laid out, so the first document shown takes several times as
// long as the next (a 20 KB document's first screenful 200 ms where another
// then takes 50). A small built-in sample sent through the same path in idle
// time, converted and laid out unseen one block a task, makes the first
// document the user opens pay only for its own work. Its code blocks are in
// the languages documents hold most: the highlighter builds a language's
// rules the first time it meets it, tens of milliseconds for some.
import { BlockPreview } from "./block-render";
import type { PrepareFragment } from "./block-showing";

/** Where the warm-up runs: what the preview does to every converted piece, how it lays out copies unseen, when it may run. */
export interface WarmUpPlace {
  prepare: PrepareFragment;
  /** Lays out copies of `nodes` as the pane would, unseen, and takes them out again. */
  layOut: (nodes: readonly ChildNode[]) => void;
  /** Runs `task` when the page is idle. */
  schedule: (task: () => void) => void;
  /** Whether a document is shown already: the warm-up stops, its work no longer saving anything and in the document's way. */
  overtaken: () => boolean;
}

/**
 * Times the sample is converted: the engine compiles a function better only
 * after it has run a while, and the first rounds run the slowest code.
 */
const ROUNDS = 4;
/** Source characters converted in one task of the warm-up: one block (a few milliseconds of cold code). */
const WARM_BATCH_CHARS = 1;

/** A line of code in each language most often met, for the highlighter to build its rules of (once is enough). */
const CODE_SAMPLES: readonly [string, string][] = [
  ["js", "const total = items.reduce((sum, item) => sum + item.price, 0); // sum"],
  ["ts", "export function area(shape: Shape): number { return shape.width * shape.height; }"],
  ["python", "def area(shape):\n    \"\"\"The area.\"\"\"\n    return shape.width * shape.height"],
  ["bash", "for file in *.md; do echo \"$file\"; done | sort > list.txt"],
  ["sh", "export PATH=\"$HOME/bin:$PATH\""],
  ["json", "{ \"name\": \"sample\", \"version\": 1, \"tags\": [\"a\", \"b\"], \"ok\": true }"],
  ["c", "#include <stdio.h>\nint main(void) { printf(\"%d\\n\", 42); return 0; }"],
  ["cpp", "template <typename T> T twice(const T& value) { return value + value; }"],
  ["java", "public final class Sample { public static void main(String[] args) { System.out.println(args.length); } }"],
  ["go", "func area(w, h float64) float64 { return w * h }"],
  ["rust", "fn main() { let v: Vec<u32> = (1..10).collect(); println!(\"{:?}\", v); }"],
  ["html", "<div class=\"card\"><a href=\"/page\">A link</a></div>"],
  ["css", ".card { margin: 0 auto; color: #333; }"],
  ["yaml", "name: sample\nsteps:\n  - run: make test"],
  ["sql", "SELECT name, COUNT(*) FROM items WHERE price > 10 GROUP BY name;"],
  ["diff", "--- a/file\n+++ b/file\n@@ -1 +1 @@\n-old\n+new"],
  ["ruby", "def area(shape) = shape.width * shape.height"],
];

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
${round === 1 ? CODE_SAMPLES.map(([language, code]) => `\n\`\`\`${language}\n${code}\n\`\`\`\n`).join("") : ""}`;
}

/** Converts and lays out the sample ROUNDS times, each step in an idle task of its own; resolves when done. */
export function warmUp(given: WarmUpPlace): Promise<void> {
  return new Promise((resolve) => {
    const place = {
      ...given,
      schedule: (task: () => void) =>
        given.schedule(() => {
          if (given.overtaken()) resolve();
          else task();
        }),
    };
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
