/*
 * Compression: zlib and snappy loaded at run time, one-shot calls with the
 * libraries' own result codes and a gzip-stream layer with catalogue codes.
 *
 * Neither library is linked. cpr_dll_init opens them by name (the product's
 * library search: WV_HOME/bin, WV_HOME/bin/dependencies, then the system
 * loader; "libz.so" and then "libz.so.1", "libsnappy.so" and then
 * "libsnappy.so.1") and keeps their entry points in g_cpr_func. A library
 * that cannot be opened, or that lacks an entry point the one-shot calls
 * need, stays unloaded and its feature is off: the calls then answer
 * CPR_NOT_LOADED and touch nothing.
 *
 * Loading and unloading belong to the host's start-up and shut-down; the
 * compression calls only read the table and may run on any thread while a
 * library stays loaded. A stream record is used by one thread at a time.
 *
 * Every length is a 32-bit byte count. A buffer may be null only with a
 * length of 0. No call writes past the capacity it is given, and compressed
 * input is read only within the length given: damaged input gives an error
 * code, never more output than the caller allowed.
 */
#ifndef WV_CPR_H
#define WV_CPR_H

#include <stddef.h>

#include "wv_base.h"

WV_BEGIN_DECLS

/* cpr_dll_init flags. */
#define CPR_LOAD_ZLIB 1u
#define CPR_LOAD_SNAPPY 2u

/* Results of the one-shot calls. */
#define CPR_OK 0
#define CPR_NOT_LOADED (-1)
#define CPR_FAIL (-2)
#define CPR_BUF_TOO_SMALL (-3) /* cpr_compress only */

/*
 * Stream states kept by the caller between steps of gzip_compress and
 * gzip_uncompress. A stream starts in CPR_GZ_READY; while a step leaves
 * CPR_GZ_OUT_PENDING the next step only fetches output. To finish, the
 * caller steps in CPR_GZ_FINISH with finish set: the state stays
 * CPR_GZ_FINISH once the stream has ended and becomes CPR_GZ_FINISH_PENDING
 * while output remains (set CPR_GZ_FINISH again and step). An inflate that
 * fills one output buffer over several inputs starts in CPR_GZ_OUT_FULL and
 * goes on in CPR_GZ_NEED_INPUT, which gives input only.
 */
#define CPR_GZ_READY 1          /* input is taken */
#define CPR_GZ_OUT_PENDING 2    /* the last input is not used up: fetch output */
#define CPR_GZ_OUT_FULL 3       /* inflate: the output buffer filled or finishing */
#define CPR_GZ_NEED_INPUT 4     /* inflate: give more input into the same output */
#define CPR_GZ_FINISH 5         /* the finishing step */
#define CPR_GZ_FINISH_PENDING 6 /* finishing, the stream has not ended yet */
#define CPR_GZ_END 7            /* inflate: the stream ended */

/* The gzip layer's stream parameters. */
#define CPR_GZ_WINDOW_BITS 31 /* 15-bit window with a gzip header */
#define CPR_GZ_METHOD 8       /* deflate */
#define CPR_GZ_MEM_LEVEL 8
#define CPR_GZ_STRATEGY 0
#define CPR_ZLIB_VERSION "1.2.11" /* passed to the initialisations */

/*
 * The stream record of the published zlib interface (z_stream on 64-bit
 * Linux, 112 bytes), owned by the caller and prepared by gzip_compress_init.
 */
typedef struct cpr_zstream {
    const uint8_t *next_in;
    uint32_t avail_in;
    unsigned long total_in;
    uint8_t *next_out;
    uint32_t avail_out;
    unsigned long total_out;
    const char *msg;
    void *state;
    void *(*zalloc)(void *opaque, uint32_t items, uint32_t size);
    void (*zfree)(void *opaque, void *address);
    void *opaque;
    int data_type;
    unsigned long adler;
    unsigned long reserved;
} cpr_zstream_t;

/* Entry points as zlib and snappy declare them (snappy_status is an int). */
typedef int (*cpr_zlib_code_fn)(uint8_t *dst, unsigned long *dst_len, const uint8_t *src,
                                unsigned long src_len);
typedef int (*cpr_zlib_code2_fn)(uint8_t *dst, unsigned long *dst_len, const uint8_t *src,
                                 unsigned long src_len, int level);
typedef int (*cpr_deflate_init2_fn)(cpr_zstream_t *stream, int level, int method, int window_bits,
                                    int mem_level, int strategy, const char *version,
                                    int stream_size);
typedef int (*cpr_inflate_init2_fn)(cpr_zstream_t *stream, int window_bits, const char *version,
                                    int stream_size);
typedef int (*cpr_zstream_step_fn)(cpr_zstream_t *stream, int flush);
typedef int (*cpr_zstream_end_fn)(cpr_zstream_t *stream);
typedef int (*cpr_snappy_code_fn)(const char *src, size_t src_len, char *dst, size_t *dst_len);
typedef size_t (*cpr_snappy_bound_fn)(size_t src_len);
typedef int (*cpr_snappy_length_fn)(const char *src, size_t src_len, size_t *result);

/*
 * The function table. A library counts as loaded exactly when its handle is
 * set; its other entries are not used while the handle is null.
 */
typedef struct cpr_func {
    void *zlib_handle;
    void *snappy_handle;
    cpr_zlib_code_fn compress;
    cpr_zlib_code2_fn compress2;
    cpr_zlib_code_fn uncompress;
    cpr_deflate_init2_fn deflate_init2;
    cpr_inflate_init2_fn inflate_init2;
    cpr_zstream_step_fn deflate;
    cpr_zstream_step_fn inflate;
    cpr_zstream_end_fn deflate_end;
    cpr_zstream_end_fn inflate_end;
    cpr_snappy_code_fn snappy_compress;
    cpr_snappy_code_fn snappy_uncompress;
    cpr_snappy_bound_fn snappy_max_compressed_length;
    cpr_snappy_length_fn snappy_uncompressed_length;
} cpr_func_t;

WV_EXPORT extern cpr_func_t g_cpr_func;
WV_EXPORT extern int32_t cpr_dll_init_cnt;

/*
 * Loads zlib (CPR_LOAD_ZLIB) and snappy (CPR_LOAD_SNAPPY), each only while
 * not loaded, and counts the call. A library that cannot be opened is logged
 * at WARNING ("fail to load libz, ..."); a zlib without compress, compress2
 * or uncompress is closed again, and so is a snappy without one of its four
 * calls. Missing stream entry points are logged and left empty.
 */
WV_EXPORT void cpr_dll_init(uint32_t flags);
/* Uncounts a cpr_dll_init; the last one closes both libraries. */
WV_EXPORT void cpr_dll_deinit(void);

WV_EXPORT int32_t cpr_zlib_loaded(void);
WV_EXPORT int32_t cpr_snap_loaded(void);
/* 0, EC_COMPRESS_NOT_LOADED without zlib, EC_ZLIB_VERSION_MISMATCH when a
   stream entry point is missing. */
WV_EXPORT int32_t cpr_zlib_pkg_func_loaded(void);
WV_EXPORT cpr_func_t *g_cpr_func_get(void);

/*
 * zlib's one-shot calls. out_length holds the capacity on entry and, once
 * zlib is loaded, the bytes written on return whatever the result.
 * cpr_compress: 0, CPR_BUF_TOO_SMALL, CPR_FAIL or CPR_NOT_LOADED;
 * cpr_compress2 and cpr_uncompress: 0, CPR_FAIL or CPR_NOT_LOADED (an
 * uncompressed result larger than the capacity is CPR_FAIL).
 */
WV_EXPORT int32_t cpr_compress(void *out, uint32_t *out_length, const void *in, uint32_t in_length);
WV_EXPORT int32_t cpr_compress2(void *out, uint32_t *out_length, const void *in, uint32_t in_length,
                                int32_t level);
WV_EXPORT int32_t cpr_uncompress(void *out, uint32_t *out_length, const void *in,
                                 uint32_t in_length);

/*
 * snappy's calls: 0, CPR_FAIL or CPR_NOT_LOADED. out_length holds the
 * capacity on entry and, on success only, the bytes written. Compression
 * needs a capacity of cpr_snpy_max_compressed_length(in_length).
 */
WV_EXPORT int32_t cpr_snpy_compress(const void *in, uint32_t in_length, void *out,
                                    uint32_t *out_length);
WV_EXPORT int32_t cpr_snpy_uncompress(const void *in, uint32_t in_length, void *out,
                                      uint32_t *out_length);
/* The largest compressed length of length input bytes; -1 without snappy. */
WV_EXPORT int64_t cpr_snpy_max_compressed_length(uint32_t length);
WV_EXPORT int32_t cpr_snpy_uncompressed_length(const void *in, uint32_t in_length,
                                               uint32_t *length);

/*
 * The gzip-stream layer. Use it only after cpr_zlib_pkg_func_loaded()
 * answered 0. gzip_compress_init prepares a deflate stream for a level other
 * than 0 and an inflate stream for level 0 (0, or EC_COMPRESS_INIT_FAIL).
 * One step gives in_length bytes of in and an output buffer of out_capacity
 * bytes; on return in_length holds the input left, produced the bytes
 * written and state the stream's next state. Results: 0,
 * EC_COMPRESS_DATA_ERROR for damaged data, EC_OUT_OF_MEMORY, or
 * EC_COMPRESS_INIT_FAIL for a record that is not a prepared stream.
 */
WV_EXPORT int32_t gzip_compress_init(cpr_zstream_t *stream, int32_t level);
WV_EXPORT int32_t gzip_compress(cpr_zstream_t *stream, const void *in, uint32_t *in_length,
                                void *out, uint32_t out_capacity, uint32_t *produced,
                                uint32_t *state, int32_t finish);
WV_EXPORT int32_t gzip_uncompress(cpr_zstream_t *stream, const void *in, uint32_t *in_length,
                                  void *out, uint32_t out_capacity, uint32_t *produced,
                                  uint32_t *state, int32_t finish);
/*
 * Ends a deflate (deflating not 0) or an inflate stream. When zlib reports
 * a failure, code (when given and still 0) becomes EC_COMPRESS_DEINIT_FAIL
 * and the call returns code; otherwise it returns 0.
 */
WV_EXPORT int32_t gzip_compress_deinit(cpr_zstream_t *stream, int32_t deflating, int32_t *code);
/* zlib's data error gives EC_COMPRESS_DATA_ERROR, its memory error
   EC_OUT_OF_MEMORY, anything else 0. */
WV_EXPORT int32_t gzip_t_check(int32_t zlib_result);

WV_END_DECLS

#endif /* WV_CPR_H */
