// Installed by the test setup, before any test file makes a sanitiser.
//
// The test DOM's node iterator walks on from the node it answered last, so once the
// sanitiser removes that node the walk ends there and nothing after it is sanitised: a
// form's inputs, kept as the form's content when the form goes, would stay. Browsers step
// an iterator back to the node before a removed one (the DOM's removing steps); this gives
// the test DOM that walk for the way the sanitiser uses it, which removes only the node it
// was just given. Without it a whole render compared with the preview's block-by-block one
// leaves every attribute after its first removed node (math, a form) unsanitised, and the
// blocks sanitised apart then differ from it. It must be installed before the sanitiser is
// made (which keeps the document's method it found).

function following(root: Node, node: Node): Node | null {
  if (node.firstChild) return node.firstChild;
  for (let at: Node | null = node; at !== null && at !== root; at = at.parentNode) {
    if (at.nextSibling) return at.nextSibling;
  }
  return null;
}

function preceding(root: Node, node: Node): Node | null {
  if (node === root) return null;
  let at = node.previousSibling;
  if (at === null) return node.parentNode;
  while (at.lastChild) at = at.lastChild;
  return at;
}

function shows(whatToShow: number, node: Node): boolean {
  return (whatToShow & (1 << (node.nodeType - 1))) !== 0;
}

class TreeOrderNodeIterator {
  private reference: Node | null = null;
  /** The node before `reference` when it was answered: where the walk goes on if it is removed. */
  private before: Node | null = null;

  constructor(
    readonly root: Node,
    readonly whatToShow: number,
  ) {}

  nextNode(): Node | null {
    for (let node = this.start(); node !== null; node = following(this.root, node)) {
      if (!shows(this.whatToShow, node)) continue;
      this.before = preceding(this.root, node);
      this.reference = node;
      return node;
    }
    return null;
  }

  private start(): Node | null {
    if (this.reference === null) return this.root;
    const from = this.root.contains(this.reference) ? this.reference : this.before;
    return from === null ? null : following(this.root, from);
  }
}

/** The prototype the page's document takes the method from (the test DOM has a class of its own per window). */
function iteratorOwner(): Document {
  let owner: object | null = document;
  while (owner !== null && !Object.hasOwn(owner, "createNodeIterator")) owner = Object.getPrototypeOf(owner);
  if (owner === null) throw new Error("The test DOM has no node iterator");
  return owner as Document;
}

const owner = iteratorOwner();
const testDomIterator = owner.createNodeIterator;

owner.createNodeIterator = function createNodeIterator(
  this: Document,
  root: Node,
  whatToShow = 0xffffffff,
  filter: NodeFilter | null = null,
): NodeIterator {
  if (filter !== null) return testDomIterator.call(this, root, whatToShow, filter);
  return new TreeOrderNodeIterator(root, whatToShow) as unknown as NodeIterator;
};
