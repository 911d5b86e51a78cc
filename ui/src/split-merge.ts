// Splitting a file on its headings and merging several files. Not built yet: the dialogs
// keep their final interface and answer as if dismissed.

export interface SplitAnswer {
  level: number;
  sections: { title: string; fileName: string; content: string }[];
}

export interface MergeAnswer {
  paths: string[];
  fileName: string;
  separator: string;
}

export class SplitDialog {
  open(path: string, text: string): Promise<SplitAnswer | null> {
    void path;
    void text;
    return Promise.resolve(null);
  }
}

export class MergeDialog {
  open(paths: string[]): Promise<MergeAnswer | null> {
    void paths;
    return Promise.resolve(null);
  }
}

export async function onSplitFile(path: string): Promise<void> {
  void path;
}

export async function onMergeFiles(paths: string[]): Promise<void> {
  void paths;
}
