#pragma once
// A session: one program under its pty and the run's record, outliving its
// connections. A trainee's WebSocket attaches to it (a new one takes it over),
// an instructor's watches it; when the trainee's drops the program waits
// --grace for it. The end is told in an exit frame and the folder kept for
// the download.
#include <sys/types.h>

#include <string>

#include "classroom/server_state.h"

// Largest frame a client may send; a bigger one closes the connection.
constexpr size_t session_max_frame = 64 * 1024;

// Starts program ("covercal" or "pctlimit") for the trainee name at address on
// ws, which holds slot, or tells the client in an error frame why not (server
// full, too many sessions from its address, start failed).
void session_start(server_state& server, websocket_stream ws, const std::string& program,
                   const std::string& name, const std::string& address, connection_slot slot);

// Attaches ws to the run whose secret key it gave, taking it over from a tab
// that has it; the screen is drawn again first. An ended run's tab gets its
// exit frame, an unknown key an error frame.
void session_attach(server_state& server, websocket_stream ws, const std::string& key, connection_slot slot);

// Shows the run id on ws, read-only: its screen, then its output, then its exit frame.
void session_watch(server_state& server, websocket_stream ws, const std::string& id, connection_slot slot);

// Ends the live run id as the instructor asked; false when there is none.
bool session_end(server_state& server, const std::string& id);

// The program pid ended with wait_status (from waitpid).
void session_reaped(server_state& server, pid_t pid, int wait_status);

// Hangs up every running program and closes every WebSocket with "going away"
// (the server stops); server.closing counts the closes still on their way.
void session_hang_up_all(server_state& server);

// Sends one text frame {"error":message} and closes the WebSocket; the slot goes with it.
void session_refuse(websocket_stream ws, const std::string& message, connection_slot slot);

// Forgets the oldest ended runs beyond the cap (--max-runs with --state,
// else --max-kept) and, without --state, those ended more than --keep ago.
void session_forget_old(server_state& server);
