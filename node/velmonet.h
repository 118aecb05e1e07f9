/* The node library's C interface.
 *
 * A process runs at most one node. Every function may be called from any thread, concurrently and repeatedly.
 *
 *   Start     starts the node with the user's access token (a zero-terminated text). The library copies the token
 *             before it returns, so the caller may release it at once. Returns null when the node runs afterwards
 *             (also when it was already running), otherwise an error text allocated with malloc that the caller
 *             releases with free.
 *   Stop      stops the node and waits for its work to end. The result carries no meaning for callers.
 *   IsRunning non-zero while the node runs. A node stops by itself after several failed heartbeats in a row.
 */
#ifndef VELMONET_H_
#define VELMONET_H_

#include <stdint.h>

#if defined(_WIN32) && defined(VELMONET_BUILDING)
#define VELMONET_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define VELMONET_EXPORT __declspec(dllimport)
#else
#define VELMONET_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

VELMONET_EXPORT char* Start(const char* token);
VELMONET_EXPORT uintptr_t Stop(void);
VELMONET_EXPORT int32_t IsRunning(void);

#ifdef __cplusplus
}
#endif

#endif /* VELMONET_H_ */
