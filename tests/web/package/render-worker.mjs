// renderToBuffer in a worker thread, as node.test.mjs starts it.
import {parentPort, workerData} from "node:worker_threads";

import {renderToBuffer} from "tundra-player";

const pcm = await renderToBuffer(workerData);
parentPort.postMessage(pcm, [pcm.buffer]);
