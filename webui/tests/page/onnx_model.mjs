// Builds tiny ONNX models at test time with a minimal protobuf writer, so
// tests can run the real runtime on a network whose answer they know.

const varint = (n) => {
  const out = [];
  let v = BigInt(n);
  do {
    let byte = Number(v & 0x7fn);
    v >>= 7n;
    if (v) byte |= 0x80;
    out.push(byte);
  } while (v);
  return out;
};

const field = (no, wire) => varint((no << 3) | wire);
const int = (no, value) => [...field(no, 0), ...varint(value)];
const bytes = (no, data) => [...field(no, 2), ...varint(data.length), ...data];
const text = (no, s) => bytes(no, [...Buffer.from(s, 'utf8')]);
const floats = (no, values) => bytes(no, [...Buffer.from(new Float32Array(values).buffer)]);

const FLOAT = 1;

// ValueInfoProto of a float tensor of fixed shape.
const tensorInfo = (name, dims) =>
  [...text(1, name), ...bytes(2, bytes(1, [...int(1, FLOAT), ...bytes(2, dims.flatMap((d) => bytes(1, int(1, d))))]))];

/**
 * A model with one 1 × 1 convolution: input `input.1` of shape
 * [1, channels, side, side], output `mask` of shape [1, 1, side, side] equal to
 * the input channels weighted by `weights` (one per channel) and summed.
 */
export function weightedChannelsModel(weights, side) {
  const weight = [...int(1, 1), ...int(1, weights.length), ...int(1, 1), ...int(1, 1), ...int(2, FLOAT), ...text(8, 'w'), ...floats(4, weights)];
  const node = [...text(1, 'input.1'), ...text(1, 'w'), ...text(2, 'mask'), ...text(3, 'mix'), ...text(4, 'Conv')];
  const graph = [
    ...bytes(1, node),
    ...text(2, 'tiny'),
    ...bytes(5, weight),
    ...bytes(11, tensorInfo('input.1', [1, weights.length, side, side])),
    ...bytes(12, tensorInfo('mask', [1, 1, side, side])),
  ];
  const model = [...int(1, 8), ...text(2, 'vistora-test'), ...bytes(7, graph), ...bytes(8, int(2, 13))];
  return Buffer.from(model);
}
