// The emoji list alone, loaded on demand by library-loader.ts.
export { gemoji } from "gemoji";
