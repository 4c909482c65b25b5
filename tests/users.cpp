// Running the program as a user whom permissions stop, where the test
// is root: the user nobody.

#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// Gives why the case cannot run, or an empty string where it can; o.user is set only where the
// test is root.
std::string unprivileged(Options &o)
{
    if (geteuid() != 0)
        return "";
    if (windows())
        return "permissions do not stop root, and wine runs a program only as its prefix's owner";
    const passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr)
        return "permissions do not stop root, and there is no user nobody to run it as";
    o.user.uid = nobody->pw_uid;
    o.user.gid = nobody->pw_gid;
    return "";
}

void foruser(const User &user, std::string &program, const fs::path &root, const fs::path &dir)
{
    fs::create_directories(root / "bin");
    // The user may have no access to the program's own folder, so a copy under root is run, and
    // `program` then names it.
    fs::path copy = root / "bin" / fs::path(program).filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    program = copy.string();
    // Execute permission is enough to pass through root to the copy; reading the folder is not
    // needed.
    fs::permissions(root, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    if (chown(dir.c_str(), static_cast<uid_t>(user.uid), static_cast<gid_t>(user.gid)) != 0)
        ADD_FAILURE() << "cannot give the folder to the user: " << std::strerror(errno);
}

bool becomeuser(const User &user)
{
    // setuid() comes last: once root is given up, the groups could no longer be changed.
    if (setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(user.gid)) == 0 &&
        setuid(static_cast<uid_t>(user.uid)) == 0)
        return true;
    dprintf(2, "cannot become the user %ld: %s\n", user.uid, std::strerror(errno));
    return false;
}
