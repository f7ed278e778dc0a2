/* The cipher library's C interface. Both functions transform a buffer in place,
 * keeping its length, under an 8-byte key passed by address; tvDecrypt undoes
 * tvEncrypt under the same key. Any length is accepted, 0 included. The result is
 * always 0. What the bytes mean, and where the key comes from, is the caller's
 * business. tvCryptAt, an addition beside the two, does the same to a piece of an
 * image, so that a long image can be enciphered or deciphered in pieces.
 *
 * The transform is the ChaCha20 keystream XORed over the buffer: the 32-byte
 * ChaCha20 key is the 8 key bytes repeated four times, the nonce is the 12 ASCII
 * bytes "deviceSieve1" and the block counter starts at 0, so encrypting and
 * decrypting are the same operation. This keeps a file from casual reading, not
 * from a determined attacker: the key is only 8 bytes, every file uses the same
 * nonce and nothing detects tampering, because the file format has no room for a
 * longer key, a nonce or a tag. */
#ifndef DEVICESIEVE_TV_TV_H_
#define DEVICESIEVE_TV_TV_H_

#include <stdint.h>

#if defined(_WIN32)
#if defined(TV_BUILDING_LIBRARY)
#define TV_API __declspec(dllexport)
#else
#define TV_API __declspec(dllimport)
#endif
#else
#define TV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The key is 8 bytes at key. buffer may be null when length is 0. */
TV_API int tvEncrypt(unsigned char* buffer, uint32_t length, const unsigned char* key);
TV_API int tvDecrypt(unsigned char* buffer, uint32_t length, const unsigned char* key);

/* Transforms the length bytes at buffer as if they stood at byte offset of an image
 * that tvEncrypt (or, the same, tvDecrypt) transforms whole: cutting an image into
 * pieces anywhere and passing each piece with its offset gives the bytes of one
 * whole call. The offset need not be a multiple of anything. buffer may be null
 * when length is 0. The result is always 0. */
TV_API int tvCryptAt(unsigned char* buffer, uint32_t length, const unsigned char* key,
                     uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif /* DEVICESIEVE_TV_TV_H_ */
