// A fake GitHub on 127.0.0.1 for the end-to-end tests: the device flow, /user and the gists
// API, answering in the shapes of GitHub's own examples (tests/fake_github/examples). It keeps
// every request so a test can see what the app sent.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const examplesDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'fake_github', 'examples');
const example = (name) => JSON.parse(readFileSync(join(examplesDir, `${name}.json`), 'utf8'));

export const FAKE_TOKEN = 'gho_e2eFake0123456789TOKEN';
export const FAKE_USER_CODE = 'WDJB-MJHT';
/** GitHub's API gives at most this much of a file's text and marks the file truncated. */
export const API_CONTENT_BYTES = 1024 * 1024;

export async function startFakeGitHub() {
  const gistTemplate = example('gist');
  const fileTemplate = Object.values(gistTemplate.files)[0];
  const user = example('private-user');
  const gists = new Map();
  const requests = [];
  let clock = Date.UTC(2026, 11, 1) / 1000;
  let nextId = 1;
  let authorised = false;
  let base = '';
  /** Answers given once, in place of the usual one, to the next request of a method and path. */
  const failures = [];

  const time = () => new Date(++clock * 1000).toISOString().replace('.000Z', 'Z');
  const fileRecord = (id, filename, content) => ({
    ...fileTemplate,
    filename,
    content,
    size: Buffer.byteLength(content),
    truncated: false,
    raw_url: `${base}/raw/${id}/${encodeURIComponent(filename)}`,
  });
  const makeGist = (id, files, description, isPublic) => ({
    ...gistTemplate,
    id,
    url: `${base}/gists/${id}`,
    html_url: `https://gist.github.com/${id}`,
    description,
    public: isPublic,
    created_at: time(),
    updated_at: time(),
    files: Object.fromEntries(Object.entries(files).map(([name, content]) => [name, fileRecord(id, name, content)])),
  });
  // A file over the API's limit comes cut short, its whole text at its raw_url.
  const asSent = (gist) => ({
    ...gist,
    files: Object.fromEntries(
      Object.entries(gist.files).map(([name, file]) => [
        name,
        Buffer.byteLength(file.content) <= API_CONTENT_BYTES
          ? file
          : { ...file, content: Buffer.from(file.content).subarray(0, API_CONTENT_BYTES).toString('utf8'), truncated: true },
      ]),
    ),
  });
  const summary = (gist) => ({
    ...gist,
    history: undefined,
    forks: undefined,
    files: Object.fromEntries(
      Object.entries(gist.files).map(([name, { content, truncated, encoding, ...rest }]) => [name, rest]),
    ),
  });

  const send = (response, status, body) => {
    response.writeHead(status, { 'content-type': 'application/json; charset=utf-8' });
    response.end(body === undefined ? '' : JSON.stringify(body));
  };
  const notFound = { message: 'Not Found', documentation_url: 'https://docs.github.com/rest' };

  function handle(request, body, response) {
    const url = new URL(request.url, base);
    const path = url.pathname;
    const failure = failures.findIndex((f) => f.method === request.method && f.path === path);
    if (failure >= 0) {
      const [{ status, body: failureBody }] = failures.splice(failure, 1);
      response.writeHead(status, { 'content-type': 'application/json; charset=utf-8' });
      return response.end(failureBody);
    }
    const raw = /^\/raw\/([^/]+)\/(.+)$/.exec(path);
    if (request.method === 'GET' && raw) {
      const file = gists.get(raw[1])?.files[decodeURIComponent(raw[2])];
      if (!file) return send(response, 404, notFound);
      response.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
      return response.end(file.content);
    }
    if (request.method === 'POST' && path === '/login/device/code') {
      return send(response, 200, {
        device_code: '3584d83530557fdd1f46af8289938c8ef79f9dc5',
        user_code: FAKE_USER_CODE,
        verification_uri: 'https://github.com/login/device',
        expires_in: 900,
        interval: 0,
      });
    }
    if (request.method === 'POST' && path === '/login/oauth/access_token') {
      if (!authorised) return send(response, 200, { error: 'authorization_pending', error_description: 'The authorization request is still pending.' });
      return send(response, 200, { access_token: FAKE_TOKEN, token_type: 'bearer', scope: 'gist' });
    }
    if (request.headers.authorization !== `Bearer ${FAKE_TOKEN}`) {
      return send(response, 401, { message: 'Bad credentials', documentation_url: 'https://docs.github.com/rest' });
    }
    if (request.method === 'GET' && path === '/user') return send(response, 200, user);
    if (request.method === 'GET' && path === '/gists') {
      const perPage = Number(url.searchParams.get('per_page') ?? 30);
      const page = Number(url.searchParams.get('page') ?? 1);
      const all = [...gists.values()];
      return send(response, 200, all.slice((page - 1) * perPage, page * perPage).map(summary));
    }
    if (request.method === 'POST' && path === '/gists') {
      const parsed = JSON.parse(body);
      const files = Object.fromEntries(Object.entries(parsed.files).map(([name, file]) => [name, file.content ?? '']));
      if (Object.values(files).some((content) => content.trim() === '')) {
        const failed = example('validation-failed');
        return send(response, failed.status, failed.body);
      }
      const id = `c0ffee${nextId++}`;
      const gist = makeGist(id, files, parsed.description ?? '', parsed.public ?? false);
      gists.set(id, gist);
      return send(response, 201, gist);
    }
    const match = /^\/gists\/([^/]+)$/.exec(path);
    const gist = match ? gists.get(match[1]) : undefined;
    if (match && !gist) return send(response, 404, notFound);
    if (request.method === 'GET' && gist) return send(response, 200, asSent(gist));
    if (request.method === 'PATCH' && gist) {
      const parsed = JSON.parse(body);
      if (parsed.description !== undefined) gist.description = parsed.description;
      for (const [name, file] of Object.entries(parsed.files ?? {})) {
        if (file === null) delete gist.files[name];
        else gist.files[name] = fileRecord(gist.id, name, file.content);
      }
      gist.updated_at = time();
      return send(response, 200, asSent(gist));
    }
    if (request.method === 'DELETE' && gist) {
      gists.delete(gist.id);
      return send(response, 204);
    }
    return send(response, 404, notFound);
  }

  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      requests.push({ method: request.method, path: new URL(request.url, 'http://x').pathname, body });
      handle(request, body, response);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;

  return {
    baseUrl: base,
    requests,
    /** The user has entered the code on GitHub's page: the next poll hands out the token. */
    authorise: () => {
      authorised = true;
    },
    addGist: (id, files, description = 'notes', isPublic = false) => {
      gists.set(id, makeGist(id, files, description, isPublic));
    },
    /** An edit made on GitHub's side. */
    editOnGitHub: (id, filename, content) => {
      const gist = gists.get(id);
      gist.files[filename] = fileRecord(id, filename, content);
      gist.updated_at = time();
    },
    gist: (id) => gists.get(id),
    /** The next request of `method` to `path` gets this answer instead, once. */
    failNext: (method, path, status, failureBody = '') => {
      failures.push({ method, path, status, body: failureBody });
    },
    // Kept-alive connections of the app would hold the server open.
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
    /** The variables that point the app at this fake. */
    env: () => ({
      TESSOLY_GITHUB_WEB_URL: base,
      TESSOLY_GITHUB_API_URL: base,
      TESSOLY_GITHUB_TIMEOUT_MS: '10000',
    }),
  };
}
