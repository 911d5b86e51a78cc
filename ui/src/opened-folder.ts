// The folder commands answer their tree in a short form: a 20,000-file tree's long form is
// 2.9 MB, mostly paths and keys, and the page reads a command's answer 8 KiB at a time. This
// makes the long form's records of it, the same values with their keys in the same order.
import type { FileNode, OpenedFolder } from './schemas';

/**
 * One node: [name, children] for a folder, [name, modifiedAt] or [name] for a file. Its path
 * is its parent's path joined with its name, unless given as a third element (after null for
 * a file with no time).
 */
export type ShortNode = [string, (ShortNode[] | number | null)?, string?];

/** The answer of open_folder and restore_folder. */
export interface ShortOpenedFolder {
  folder: string;
  nodes: ShortNode[];
}

/** The path of `name` in the folder `parent`, joined as the back end joins it. */
function joinPath(parent: string, name: string): string {
  return parent.endsWith('/') ? parent + name : `${parent}/${name}`;
}

function expandNodes(nodes: ShortNode[], parent: string): FileNode[] {
  const expanded: FileNode[] = new Array(nodes.length);
  for (let i = 0; i < nodes.length; i += 1) {
    const [name, second, ownPath] = nodes[i];
    const path = ownPath ?? joinPath(parent, name);
    if (Array.isArray(second)) {
      expanded[i] = { name, path, type: 'directory', children: expandNodes(second, path) };
    } else if (typeof second === 'number') {
      expanded[i] = { name, path, type: 'file', modifiedAt: second };
    } else {
      expanded[i] = { name, path, type: 'file' };
    }
  }
  return expanded;
}

/** The opened folder as the page uses it; null (a cancelled pick, a missing folder) stays null. */
export function expandOpenedFolder(reply: ShortOpenedFolder | null): OpenedFolder | null {
  if (reply === null) return null;
  return { folder: reply.folder, tree: expandNodes(reply.nodes, reply.folder) };
}
