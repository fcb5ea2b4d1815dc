#ifndef TOOLBOX_USERID_H
#define TOOLBOX_USERID_H

#include <string>

// The identity file "userid/userid.dat" that the print path reads: four
// lines "u&", "p&", "l&", "t&" (user name, password, time of writing,
// validity in seconds), each field stored as "<seed>&<hex of AES-128-CBC>".
//
// The AES layer is an encoding the print-path reader expects, not
// protection: key and vector follow from the seed in the same line. What
// keeps the secret is the file itself (readable by its owner and the print
// path's group lp, replaced atomically) and that plain texts are never
// logged or shown outside the identity page.
namespace userid {

class user
{
public:
    ~user();   // wipes the plain user name and password

    // Writes the identity file from usr, pwd, the current time and
    // timeout_sec. False, with the old file kept, when the folder is
    // missing, a field is empty or the write fails.
    bool set_tofile();
    // Reads the stored forms of the four lines into usr, pwd, login_time and
    // timeout; true when all four are there and non-empty.
    bool get_from_file();

    // The decrypted fields; empty (0) when a field cannot be decrypted. The
    // zero padding stays part of the text.
    std::string get_usr_plain();
    std::string get_pwd_plain();
    long get_timeout_plain();
    // True when the stored identity has expired, or its times are damaged.
    bool get_timeout_flag_bool();

    // One field to its stored form and back. decrypt appends to `out`.
    bool encrypt(const std::string &plain, std::string &out);
    bool decrypt(const std::string &stored, std::string &out);

    // The file's path; empty when the folder "userid" is missing.
    std::string getpath();
    long gettime();

    // Kept for the print path's use of the same record; the toolbox does not
    // call them.
    std::string get_timeout_flag();
    std::string get_print_time();
    std::string get_usr_cipher() { return usr; }
    std::string get_pwd_cipher() { return pwd; }
    std::string get_timeout_cipher() { return timeout; }
    std::string get_login_time() { return login_time; }

    std::string usr;
    std::string pwd;
    std::string login_time;
    std::string timeout;
    long timeout_sec = 0;
};

// Test hooks: the clock that gettime() reads (null restores time()), and
// the random part of each seed (null restores the system random source).
void SetClockForTests(long (*now)());
void SetRandomForTests(long (*random)());

}  // namespace userid

#endif
