#pragma once
#include <mutex>

// The FTP clients, their pool and the listings' table serve one operation at a time, whichever
// thread asks: every URL operation of the file layer holds this lock (it may nest).
std::unique_lock<std::recursive_mutex> LockFtp();
