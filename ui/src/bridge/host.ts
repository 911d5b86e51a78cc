// The page's only contact with the native host: commands go out as POST requests to the
// page's own origin ("/bridge", answered with a JSON envelope), events come in through
// window.__tessolyHost.dispatch. A large envelope comes through window.__tessolyHost.receive
// before its request is answered with a marker: WebKit reads a response body a few kilobytes
// per main-loop turn, while one function call carries the whole text at once.

/** What the native host answers to every posted command. */
interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
  /** Set on the marker that answers a request whose envelope came through `receive`. */
  apart?: boolean;
}

/**
 * Why the window closes: the user asked ("ask": a question may be put to them), or the session
 * ends ("session-end": nobody is there to answer, what cannot be saved is kept for later).
 */
export type CloseMode = 'ask' | 'session-end';
/** What the page answers: the window may close, or it stays open (the user chose to go on). */
export type CloseAnswer = 'close' | 'stay';

/** The object the native host calls into. */
export interface HostHooks {
  dispatch(name: string, payloadJsonText: string): void;
  receive(requestId: number, envelopeJsonText: string): void;
  beforeClose(mode: CloseMode): Promise<CloseAnswer>;
}

declare global {
  interface Window {
    __tessolyHost?: HostHooks;
  }
}

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: HostEvent<T>) => void;
export type Unlisten = () => void;

const BRIDGE_PATH = '/bridge';
/**
 * Sent with every command. A document's form, link, picture or style sheet can request the
 * bridge's address too, but can set neither this header nor a JSON content type, so the host
 * runs nothing without both (src/main/bridge_request.hpp names the same header and value).
 */
const BRIDGE_HEADERS = { 'Content-Type': 'application/json', 'X-Tessoly-Bridge': '1' } as const;
const HOST_PROTOCOL = 'tessoly:';
const ASSET_ORIGIN = 'asset://localhost/';

/** Error texts of this module (the page shows none of them; they reach the console). */
export const HOST_ERRORS = {
  noBridge: 'host bridge unavailable',
  badReply: 'malformed reply from host',
} as const;

const listeners = new Map<string, Set<EventHandler>>();
// Requests under way, by request id, each waiting for an envelope the host may hand over
// through `receive` (registered before the request goes out, so none arrives unheard).
const envelopeWaiters = new Map<number, (envelopeJsonText: string) => void>();
// Request ids stay small integers, which the host reads as 32-bit numbers. They start at a
// random place so that a page loaded anew cannot be handed an envelope meant for a request of
// the page before it.
const MAX_REQUEST_ID = 0x7fffffff;
let lastRequestId = Math.floor(Math.random() * (MAX_REQUEST_ID / 2));
let beforeCloseHandler: ((mode: CloseMode) => Promise<CloseAnswer>) | null = null;

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function nextRequestId(): number {
  lastRequestId = lastRequestId >= MAX_REQUEST_ID ? 1 : lastRequestId + 1;
  return lastRequestId;
}

/** Takes an envelope the host handed over for request `requestId`. */
function receive(requestId: number, envelopeJsonText: string): void {
  envelopeWaiters.get(requestId)?.(envelopeJsonText);
}

function isApartMarker(reply: unknown): boolean {
  return typeof reply === 'object' && reply !== null && (reply as Envelope).apart === true;
}

async function post(cmd: string, args: Record<string, unknown>, id: number): Promise<unknown> {
  const response = await fetch(BRIDGE_PATH, {
    method: 'POST',
    headers: BRIDGE_HEADERS,
    body: JSON.stringify({ cmd, args, id }),
  });
  return response.json();
}

function unwrapEnvelope(reply: unknown): unknown {
  if (typeof reply !== 'object' || reply === null || !('ok' in reply)) {
    throw HOST_ERRORS.badReply;
  }
  const envelope = reply as Envelope;
  if (envelope.ok) return envelope.value ?? null;
  throw typeof envelope.error === 'string' ? envelope.error : HOST_ERRORS.badReply;
}

/**
 * Runs a back-end command. Resolves with its value, rejects with the bare error text (a
 * string, never an Error object), as every caller of the bridge expects.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (typeof location === 'undefined' || location.protocol !== HOST_PROTOCOL) throw HOST_ERRORS.noBridge;
  const id = nextRequestId();
  // The envelope handed over apart needs no wait for the marker that answers its request.
  const apart = new Promise<string>((resolve) => envelopeWaiters.set(id, resolve));
  const received = apart.then((text): unknown => JSON.parse(text));
  let reply: unknown;
  try {
    reply = await Promise.race([post(cmd, args, id), received]);
    if (isApartMarker(reply)) reply = await received;
  } catch (reason) {
    throw errorText(reason);
  } finally {
    envelopeWaiters.delete(id);
  }
  return unwrapEnvelope(reply) as T;
}

/**
 * Registers a listener for one exact event name. Registration is immediate; the promise only
 * mirrors the host API callers are written against.
 */
export function listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const entry = handler as EventHandler;
  set.add(entry);
  return Promise.resolve(() => {
    listeners.get(name)?.delete(entry);
  });
}

function parsePayload(name: string, payloadJsonText: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(payloadJsonText) };
  } catch {
    console.warn(`Dropped event ${name}: payload is not JSON`);
    return { ok: false };
  }
}

/** Delivers one event to every listener registered for its name at this moment. */
export function dispatch(name: string, payloadJsonText: string): void {
  const set = listeners.get(name);
  if (!set || set.size === 0) return;
  const parsed = parsePayload(name, payloadJsonText);
  if (!parsed.ok) return;
  for (const handler of [...set]) {
    try {
      handler({ event: name, payload: parsed.value });
    } catch (error) {
      // One failing listener must not keep the others from hearing the event; the failure
      // still reaches the page-wide handler for unhandled rejections.
      void Promise.reject(error);
    }
  }
}

/** Sets what the page does before the window closes; without it the window just closes. */
export function setBeforeCloseHandler(handler: ((mode: CloseMode) => Promise<CloseAnswer>) | null): void {
  beforeCloseHandler = handler;
}

function runBeforeClose(mode: CloseMode): Promise<CloseAnswer> {
  if (!beforeCloseHandler) return Promise.resolve('close');
  // A fault of the handler must not keep the window open for ever: what the page handed over
  // unsaved is kept for the next start by the host all the same.
  return beforeCloseHandler(mode).catch((error: unknown): CloseAnswer => {
    console.warn('Closing failed:', error);
    return 'close';
  });
}

/** The URL under which the host serves a local file (only inside the open workspace). */
export function convertFileSrc(path: string): string {
  return ASSET_ORIGIN + encodeURIComponent(path);
}

export type DragDropKind = 'enter' | 'over' | 'leave' | 'drop';

export interface DragDropEvent {
  type: DragDropKind;
  paths: string[];
  position: { x: number; y: number } | null;
}

interface DragPayload {
  paths?: unknown;
  position?: { x: number; y: number };
}

const DRAG_EVENTS: Record<DragDropKind, string> = {
  enter: 'tessoly://drag-enter',
  over: 'tessoly://drag-over',
  leave: 'tessoly://drag-leave',
  drop: 'tessoly://drag-drop',
};

function toDragDropEvent(type: DragDropKind, payload: DragPayload | null): DragDropEvent {
  const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === 'string') : [];
  return { type, paths, position: payload?.position ?? null };
}

/**
 * Subscribes to files dragged onto the window from other programs (the host knows their
 * paths; the page's own HTML drag and drop never sees them). Resolves with one unlisten.
 */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  const kinds = Object.keys(DRAG_EVENTS) as DragDropKind[];
  const unlistens = await Promise.all(
    kinds.map((kind) =>
      listen<DragPayload | null>(DRAG_EVENTS[kind], (event) => handler(toDragDropEvent(kind, event.payload))),
    ),
  );
  return () => unlistens.forEach((unlisten) => unlisten());
}

function installHostHooks(): void {
  if (typeof window === 'undefined') return;
  window.__tessolyHost = { dispatch, receive, beforeClose: runBeforeClose };
}

// Installed at load so that no event sent after the first listener registers is missed.
installHostHooks();
