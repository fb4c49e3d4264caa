#pragma once
// A browser session: one program under its pty, bytes copied both ways over
// an accepted WebSocket, then the exit frame and the folder kept for download.
#include <sys/types.h>

#include <string>

#include "classroom/server_state.h"

// Largest frame a client may send; a bigger one closes the connection.
constexpr size_t session_max_frame = 64 * 1024;

// Starts program ("covercal" or "pctlimit") for the client at address on ws,
// which holds slot, or tells the client in an error frame why not (server
// full, too many sessions from its address, start failed).
void session_start(server_state& server, websocket_stream ws, const std::string& program,
                   const std::string& address, connection_slot slot);

// The program pid ended with wait_status (from waitpid).
void session_reaped(server_state& server, pid_t pid, int wait_status);

// Hangs up every running program and closes its WebSocket with "going away"
// (the server stops); server.closing counts the closes still on their way.
void session_hang_up_all(server_state& server);

// Sends one text frame and closes the WebSocket; the slot goes with it.
void session_refuse(websocket_stream ws, const std::string& message, connection_slot slot);
