// The note and system-message requests of the client protocol: notes left
// for a user of this server, and their downloads with the stored system
// messages. Each is a multi-step exchange on the one request connection
// (server/network/ClientProtocol.h); "{status, n}" below is a header {the request's
// version word, status, n}.
//
// "NOTEUPLOAD" (10003), no session check (the sender may live anywhere):
//   server  {1, n} {"SpeedLimit": the server's rate}, before reading
//   client  the first body: the four RequestAddress keys (requestee the
//           addressee) and "NoteTDSize" (u32)
//   server  {1, 0}
//   client  the description, "NoteTDSize" bytes: {"Note": bytes,
//           "NumberOfAttachments": u32, "TotalAttachmentSize": u32}
//   server  {1, 0}
//   client  per attachment: u32 length, then that many bytes
//   server  {1, 0}
//   A note from a sender the addressee's privacy lists do not let through
//   is taken in full and answered alike, but not stored. At most
//   kMaxNoteAttachments attachments of at most kMaxAttachmentLength bytes
//   each (else ErrorCode 11, nothing stored). Log texts 2-5: sender,
//   addressee.
// "NOTEDOWNLOAD" (10004): body "UserName", "SessionKey", "SpeedLimit"
//   (bytes per second; 0 or missing: the server's rate)
//   server  {1, n} {"NumberOfNotes", "TotalSize"}
//   client  a header: second word 0 declines ({1, 0} and the end)
//   server  per note: u32 length and {"Note", "NumberOfAttachments",
//           "TotalAttachmentSize"}, then each of its attachments as a u32
//           length and the bytes, sent at the client's rate
//   client  a header: second word not 0 confirms (the note is deleted), 0
//           stops ({1, 0} and the end; this note and the later ones stay)
//   server  {1, 0} after the last note
// "SYSTEMMESSAGEDOWNLOAD" (10005): body "UserName", "SessionKey"
//   server  {1, n} {"NumberOfSystemMessages"}
//   client  a header: 0 declines ({1, 0} and the end)
//   server  per message: u32 length and its record; the client's header
//           confirms (deleted) or stops ({1, 0} and the end); no closing
//           header after the last one
// Downloads check the session before they look at the user's status, so
// that a stranger cannot tell an invisible user from an offline one.
// ErrorCodes: 0 empty body or description, a file that cannot be made or
// listed; 4 session check; 7 unknown user; 9 the downloading user is
// offline; 11 too large. Every request ends with a log record of its type
// (text 2 the user for the downloads).
//
// Thread contract: any number of requests at once, each on its own worker;
// no entry gate is taken (a download works on the files that existed when
// it listed them).
#pragma once

#include <cstdint>

#include "foundation/MessageHeader.h"

class RequestHost;
class Socket;

// Limits of an upload, checked before anything is written.
inline constexpr uint32_t kMaxNoteAttachments = 1024;
inline constexpr uint32_t kMaxAttachmentLength = 64u * 1024 * 1024;
// The piece in which attachment bytes move.
inline constexpr uint32_t kAttachmentPiece = 4096;

// The request handlers of NetworkService (set by SetRequestHandlers), over
// the server's `host`.
int NOTEUPLOAD(RequestHost& host, Socket& socket, const MessageHeader& header);
int NOTEDOWNLOAD(RequestHost& host, Socket& socket, const MessageHeader& header);
int SYSTEMMESSAGEDOWNLOAD(RequestHost& host, Socket& socket, const MessageHeader& header);
