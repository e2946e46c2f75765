// What the tests share (namespace tests::support), one header per purpose:
//   test_folder.h   a fresh folder per test, removed afterwards
//   files.h         reading and writing test files without the file module (so that its fault seam
//                   counts only the calls of the code under test), lines and log entries
//   wait.h          waiting for a condition without asserting on time
//   fault_sweep.h   a writer run with each of its file calls failing in turn
//   environment.h   an environment variable set for one scope
//   project.h       the source and build folders, the peers' scripts, the programs under test
//   command.h       running a program and collecting what it prints
//   peer.h          a server started as a child process on a free loopback port
//   certificate.h   a certificate for 127.0.0.1 made per test, and trusting only it
//   spooler.h       a private CUPS spooler with file: queues
//   ftp_peer.h      a pyftpdlib server with its own root folder
//   mariadb_peer.h  the private MariaDB server the CTest fixture "mariadb" starts, and its client
//   missing_peer.h  what a test does when a peer cannot run here (skipped, or failed in CI)
//   file_time.h     setting a file's modification time to a local time
//   pdf_reader.h    qpdf, poppler and Ghostscript as independent readers of PDF files
//   mail_reader.h   the SMTP peer and Python's email package as the reader of what it received
// Only tests include these.
#pragma once

#include "tests/support/certificate.h"
#include "tests/support/command.h"
#include "tests/support/environment.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/file_time.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/mail_reader.h"
#include "tests/support/mariadb_peer.h"
#include "tests/support/missing_peer.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/peer.h"
#include "tests/support/project.h"
#include "tests/support/spooler.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"
