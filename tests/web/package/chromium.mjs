// Headless Chromium driven over its DevTools protocol on a pipe (file
// descriptors 3 and 4, messages ended by a zero byte), and a static server
// on 127.0.0.1 for the pages it opens.
import {spawn} from "node:child_process";
import {createReadStream, openSync, statSync} from "node:fs";
import {createServer} from "node:http";
import {extname, join, normalize} from "node:path";

const types = {".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript",
               ".wasm": "application/wasm", ".json": "application/json", ".css": "text/css"};

// Serves `root`, every answer with `headers`; resolves to the base URL.
export function serve(root, headers = {}) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    let file = join(root, path);
    try {
      if (statSync(file).isDirectory()) file = join(file, "index.html");
      statSync(file);
    } catch {
      response.writeHead(404, headers).end();
      return;
    }
    response.writeHead(200, {...headers, "content-type": types[extname(file)] || "application/octet-stream"});
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({url: `http://127.0.0.1:${server.address().port}/`,
                                                close: () => server.close()}));
  });
}

export class Browser {
  constructor(logFile, flags = []) {
    const log = openSync(logFile, "w");
    this.process = spawn("chromium", ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                      "--disable-background-networking", "--disable-component-update",
                                      "--disable-sync", "--remote-debugging-pipe", ...flags, "about:blank"],
                         {stdio: ["ignore", log, log, "pipe", "pipe"]});
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = [];
    let pending = Buffer.alloc(0);
    this.process.stdio[4].on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
        this.receive(JSON.parse(pending.subarray(0, end).toString()));
        pending = pending.subarray(end + 1);
      }
    });
    this.exited = new Promise((resolve) => this.process.on("exit", resolve));
  }

  receive(message) {
    if (message.id && this.waiting.has(message.id)) {
      const {resolve, reject, method} = this.waiting.get(message.id);
      this.waiting.delete(message.id);
      if (message.error) reject(new Error(`${method}: ${message.error.message}`));
      else resolve(message.result);
    } else if (message.method) {
      for (const listener of this.listeners) listener(message);
    }
  }

  call(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    this.process.stdio[3].write(JSON.stringify({id, method, params, sessionId}) + "\0");
    return new Promise((resolve, reject) => this.waiting.set(id, {resolve, reject, method}));
  }

  // A new page, with what its console says kept in page.console; `script`
  // runs in it before the page's own.
  async page(url, script = null) {
    const {targetId} = await this.call("Target.createTarget", {url: "about:blank"});
    const {sessionId} = await this.call("Target.attachToTarget", {targetId, flatten: true});
    const page = new Page(this, sessionId);
    this.listeners.push((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === "Runtime.consoleAPICalled")
        page.console.push(message.params.args.map((a) => a.value ?? a.description).join(" "));
      if (message.method === "Runtime.exceptionThrown")
        page.console.push("exception: " + JSON.stringify(message.params.exceptionDetails));
    });
    await page.call("Runtime.enable");
    await page.call("Page.enable");
    if (script) await page.call("Page.addScriptToEvaluateOnNewDocument", {source: script});
    await page.call("Page.navigate", {url});
    return page;
  }

  async close() {
    try {
      await Promise.race([this.call("Browser.close"), new Promise((resolve) => setTimeout(resolve, 5000))]);
    } finally {
      this.process.kill();
      await this.exited;
    }
  }
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.console = [];
  }

  call(method, params = {}) {
    return this.browser.call(method, params, this.sessionId);
  }

  // The value of an expression in the page, promises awaited.
  async evaluate(expression) {
    const result = await this.call("Runtime.evaluate", {expression, returnByValue: true, awaitPromise: true});
    if (result.exceptionDetails) {
      const details = result.exceptionDetails;
      throw new Error(`${expression}: ${details.exception ? details.exception.description : details.text}`);
    }
    return result.result.value;
  }

  async waitFor(expression, seconds, what) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
      const value = await this.evaluate(expression);
      if (value) return value;
      if (Date.now() > deadline)
        throw new Error(`${what} (after ${seconds} s); the console: ${this.console}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  // A click in the page, as a person's: it lets the page start sound.
  async click() {
    for (const type of ["mousePressed", "mouseReleased"])
      await this.call("Input.dispatchMouseEvent", {type, x: 10, y: 10, button: "left", clickCount: 1});
  }
}
