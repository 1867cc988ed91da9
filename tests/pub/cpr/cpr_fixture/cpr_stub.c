/*
 * A compression library that lacks some entry points. The tests only load
 * it and look its names up; nothing here is ever called.
 */
#define STUB(name)                                                                                 \
    int name(void);                                                                                \
    int name(void)                                                                                 \
    {                                                                                              \
        return -2;                                                                                 \
    }

#if defined(FX_ZLIB_NO_COMPRESS2)
STUB(compress)
STUB(uncompress)
STUB(deflateInit2_)
STUB(inflateInit2_)
STUB(deflate)
STUB(inflate)
STUB(deflateEnd)
STUB(inflateEnd)
#elif defined(FX_ZLIB_FEW_STREAM)
STUB(compress)
STUB(compress2)
STUB(uncompress)
STUB(deflate)
STUB(inflateEnd)
#elif defined(FX_SNAPPY_NO_LENGTH)
STUB(snappy_compress)
STUB(snappy_uncompress)
STUB(snappy_max_compressed_length)
#endif
