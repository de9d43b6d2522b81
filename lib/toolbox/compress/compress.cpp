/*
 * Routes each call on a decoder to its codec through the ops table that the codec's alloc function
 * stored in the object. The alloc function here picks the codec and then attaches the byte source,
 * which later reads and seeks pull from. No state is kept outside the decoder, which lives from
 * alloc to free.
 */
#include "compress_i.h"

#include <core/check.h>

CompressStreamDecoder* compress_stream_decoder_alloc(CompressType type, const void* config,
                                                     CompressIoCallback read_cb,
                                                     void* read_context) {
    vela_check(read_cb);
    CompressStreamDecoder* decoder = nullptr;
    switch (type) {
    case CompressTypeHeatshrink:
        vela_check(config);
        decoder = compress_heatshrink_alloc((const CompressConfigHeatshrink*)config);
        break;
    case CompressTypeGzip:
        decoder = compress_gzip_alloc();
        break;
    default:
        vela_crash("Unimplemented");
    }
    // The source is attached only after the codec is set up, so the codec alloc functions cannot
    // read input yet.
    if (decoder) {
        decoder->read_cb = read_cb;
        decoder->read_context = read_context;
    }
    return decoder;
}

void compress_stream_decoder_free(CompressStreamDecoder* decoder) {
    vela_check(decoder);
    decoder->ops->free(decoder);
}

int32_t compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* data_out,
                                     size_t data_out_size) {
    vela_check(decoder);
    vela_check(data_out);
    // The count comes back as an int32_t with -1 meaning an error, so a larger request could not
    // be reported.
    vela_check(data_out_size <= INT32_MAX);
    return decoder->ops->read(decoder, data_out, data_out_size);
}

bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position) {
    vela_check(decoder);
    return decoder->ops->seek(decoder, position);
}

size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder) {
    vela_check(decoder);
    return decoder->ops->tell(decoder);
}

bool compress_stream_decoder_reset(CompressStreamDecoder* decoder) {
    vela_check(decoder);
    return decoder->ops->reset(decoder);
}
