#ifndef TOOLBOX_LZ5_H
#define TOOLBOX_LZ5_H

// Decoder of one raw LZ5 1.5 block, the form in which the printer hands over
// its logs: no frame, no size field, no checksum.
//
// Expands `compressedSize` bytes of `source` into `dest`, which holds
// `maxDecompressedSize` bytes. Returns the number of bytes produced, or
// -(p + 1) with p the input position where the block was found faulty; on a
// negative result the output bytes mean nothing. Reads nothing outside the
// input, writes nothing outside the capacity, allocates nothing and keeps no
// state between calls.
int LZ5_decompress_safe(const char *source, char *dest, int compressedSize, int maxDecompressedSize);

#endif
