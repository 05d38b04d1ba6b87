/* libzubisupp.so: the adapter-access library. Every function returns nonzero on success and 0 on
 * failure (errno then holds the reason). Adapters are numbered 0 to count-1 in a list that only grows
 * during the process, so an index never changes meaning. Texts are NUL-terminated bytes. */
#ifndef ZUBISUPP_H
#define ZUBISUPP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZUBISUPP_MAX_FRAME 1514
#define ZUBISUPP_CONNECTED 2
#define ZUBISUPP_DISCONNECTED 7

int32_t ZUBISUPP_GetVersion(void);
int32_t ZUBISUPP_ScanForEthernetAdapters(int32_t* count, int32_t rescan);
int32_t ZUBISUPP_GetAdapterDesc(int32_t index, char* buffer, int32_t size);
int32_t ZUBISUPP_GetAdapterName(int32_t index, char* buffer, int32_t size);
int32_t ZUBISUPP_GetAdapterMacAddress(int32_t index, uint8_t* mac);
int32_t ZUBISUPP_IsAdapterConnected(int32_t index, int32_t* status);
int32_t ZUBISUPP_HasAdapterIP(int32_t index, int32_t* flag);
int32_t ZUBISUPP_IsWlanAdapter(int32_t index, int32_t* flag);
/* buffer holds at least 33 bytes: at most 32 name bytes and a NUL. */
int32_t ZUBISUPP_GetSSID(int32_t index, int32_t* length, char* buffer);
/* Raw access refused shows in errno: ENOENT the helper zubi-rawsock is missing, EACCES this user may
 * not run it, EPERM it lacks its capability. */
int32_t ZUBISUPP_OpenAdapter(int32_t index);
int32_t ZUBISUPP_CloseAdapter(int32_t index);
int32_t ZUBISUPP_IsOpen(int32_t index);
int32_t ZUBISUPP_SendRawPacket(int32_t index, int32_t length, const uint8_t* frame);
/* Returns at once: *noFrame nonzero when nothing waits, else one whole frame of *length bytes. */
int32_t ZUBISUPP_ReceiveRawPacket(int32_t index, int32_t* noFrame, int32_t* length, uint8_t* buffer);
/* Our own addition: sleeps until a frame waits on an open adapter or timeoutMs pass; *ready tells which. */
int32_t ZUBISUPP_WaitForFrame(int32_t index, int32_t timeoutMs, int32_t* ready);

/* Wireless and driver controls kept for the program's declarations; none is supported here. */
int32_t ZUBISUPP_SetOid(int32_t index, uint32_t oid, uint8_t* buffer, int32_t length);
int32_t ZUBISUPP_GetOid(int32_t index, uint32_t oid, uint8_t* buffer, int32_t length);
int32_t ZUBISUPP_GetEncryptionStatus(int32_t index, int32_t* status);
int32_t ZUBISUPP_SetEncryptionStatus(int32_t index, int32_t status);
int32_t ZUBISUPP_GetInfrastructureMode(int32_t index, int32_t* mode);
int32_t ZUBISUPP_GetAuthenticationMode(int32_t index, int32_t* mode);
int32_t ZUBISUPP_SetAuthenticationMode(int32_t index, int32_t mode);
int32_t ZUBISUPP_SetWEP(int32_t index, int32_t keyIndex, int32_t keyLength, const uint8_t* key);
int32_t ZUBISUPP_SetSSID(int32_t index, int32_t length, const char* name);
int32_t ZUBISUPP_IsWindowsXP(void);

#ifdef __cplusplus
}
#endif

#endif
