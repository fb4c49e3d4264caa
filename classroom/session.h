#pragma once
// A browser session: one program under its pty, bytes copied both ways over
// an accepted WebSocket, then the exit frame and the folder kept for download.
#include <sys/types.h>

#include <string>

#include "classroom/server_state.h"

// Largest frame a client may send; a bigger one closes the connection.
constexpr size_t session_max_frame = 64 * 1024;

// Starts program ("covercal" or "pctlimit") for the client on ws, or tells
// the client in an error frame why not (server full, start failed).
void session_start(server_state& server, websocket_stream ws, const std::string& program);

// The program pid ended with wait_status (from waitpid).
void session_reaped(server_state& server, pid_t pid, int wait_status);

// Hangs up every running program and drops its client (the server stops).
void session_hang_up_all(server_state& server);

// Sends one text frame and closes the WebSocket.
void session_refuse(websocket_stream ws, const std::string& message);
