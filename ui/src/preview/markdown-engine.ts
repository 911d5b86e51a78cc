// Everything of the page that converts or lexes Markdown, and so needs the converter, the
// sanitiser and the converter's extensions: a chunk of its own, fetched after the page's first
// frame (or by the first render that comes sooner), so the start-up script leaves them out.
export { BlockPreview } from "./block-render";
export { warmUp } from "./warm-up";
export { blockStartLines, isMappedBlock, lineAtOffset, mappedBlocks, offsetForLine, pairSourceMap, withCodeRuns } from "./source-map";
export { findDiagramFences, findPictureReferences } from "./diagram-fences";
export { headingSlug } from "./markdown-renderer";
