#pragma once

class frmMain;

// The main window's handlers of the link control's events other than Connect
// (which frmMain wires itself): records arriving, the link lost or closed, a
// full send queue and a write that could not reopen the link.
namespace frmMainLinkEvents {

// Wires the four handlers to the main window's link; done again whenever the
// link may have been replaced (each connection, the first search).
void Attach(frmMain& main);

void Device_DataReceived(frmMain& main);
void Device_Disconnect(frmMain& main);
void Device_WriteBufferFull(frmMain& main);
void Device_WriteFailed(frmMain& main);

}  // namespace frmMainLinkEvents
