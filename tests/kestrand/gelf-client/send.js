// Sends GELF messages to kestrand through the gelf-pro client library.
//   node send.js <port> <json list of {mode, message, extra}>
// mode: "zlib" (the library's own compression), "plain" (no compression) or
// "gzip". A message longer than one datagram is chunked by the library.
'use strict';

const zlib = require('zlib');
const log = require('gelf-pro');
const udp = require('gelf-pro/lib/adapter/udp');

const port = Number(process.argv[2]);
const messages = JSON.parse(process.argv[3]);
const compressors = {
  zlib: (m, cb) => zlib.deflate(m, cb),
  plain: (m, cb) => cb(null, Buffer.from(m)),
  gzip: (m, cb) => zlib.gzip(m, cb),
};

log.setConfig({adapterName: 'udp', adapterOptions: {host: '127.0.0.1', port, protocol: 'udp4'}});

(async () => {
  for (const {mode, message, extra} of messages) {
    udp.deflate = compressors[mode];
    await new Promise((resolve, reject) => {
      log.info(message, extra, (err) => (err ? reject(err) : resolve()));
    });
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
