import java.io.BufferedReader;
import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Collections;
import java.util.EnumSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.function.Predicate;

/**
 * Which folders may hold a copy of the library: those no other user can change, checked with every
 * folder above them.
 */
final class PelsamorviqueFolders {
    /** rwx------: the folders the loader makes, closed to everyone else. */
    static final Set<PosixFilePermission> OWNER_ONLY = Collections.unmodifiableSet(PosixFilePermissions.fromString("rwx------"));

    private PelsamorviqueFolders() {}

    /** A folder passed over for a reason its message tells whole. */
    static class UnusableFolder extends IOException {
        private static final long serialVersionUID = 1L;

        UnusableFolder(String message) {
            super(message);
        }

        /** The message alone, as it goes into the loader's own. */
        @Override
        public String toString() {
            return getMessage();
        }
    }

    /** A folder that users other than this one and root could change: nothing of ours goes in it. */
    static final class UnsafeFolder extends UnusableFolder {
        private static final long serialVersionUID = 1L;
        /** Why no folder at all can pass here, or null. */
        final String everywhere;
        /** The folder on the way that anyone may write to and that is not sticky, or null. */
        final String openToAll;

        UnsafeFolder(String message) {
            this(message, null, null);
        }

        UnsafeFolder(String message, String everywhere, String openToAll) {
            super(message);
            this.everywhere = everywhere;
            this.openToAll = openToAll;
        }
    }

    /** A folder whose path the VM cannot hand to the system as it is, so no library loads from it. */
    static final class UnloadablePath extends UnusableFolder {
        private static final long serialVersionUID = 1L;

        UnloadablePath(String message) {
            super(message);
        }
    }

    /**
     * The folder as a real path, once it and every folder above it are found safe from other users
     * by {@link #unixProblem} or {@link #aclProblem}. What goes in it then goes through this path,
     * so no link on the way is followed again. On Windows, the user's own temporary folder is
     * private as made; any other is checked by its access list, and its path, as given and as
     * real, by {@link #loadable}.
     */
    static Path checkedFolder(Path folder) throws IOException {
        return checked(folder, false);
    }

    /**
     * As {@link #checkedFolder}, for a folder that stays, as the cache folder does: it must also be
     * no symbolic link and this user's own, writable by no one else even if it is sticky.
     */
    static Path ownFolder(Path folder) throws IOException {
        if (Files.isSymbolicLink(folder)) throw new IOException(folder + " is a symbolic link");
        return checked(folder, true);
    }

    private static Path checked(Path folder, boolean own) throws IOException {
        loadable(folder);
        Path real = folder.toRealPath();
        if (!Files.isDirectory(real, LinkOption.NOFOLLOW_LINKS)) throw new IOException(real + " is not a directory");
        if (hasUnixModes(real)) {
            long me = currentUid();
            for (Path at = real; at != null; at = at.getParent()) {
                Map<String, Object> unix = Files.readAttributes(at, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
                int mode = (Integer) unix.get("mode");
                long uid = ((Number) unix.get("uid")).longValue();
                boolean strict = own && at.equals(real);
                // The owner's name only for the message: a lookup may be slow.
                if (unixProblem(at, mode, uid, me, "", strict) != null) {
                    String owner = Files.getOwner(at, LinkOption.NOFOLLOW_LINKS).getName();
                    boolean open = (mode & 02) != 0 && (mode & 01000) == 0;
                    throw new UnsafeFolder(unixProblem(at, mode, uid, me, owner, strict), unmappedRoot(real.getRoot(), me),
                            open ? at.toString() : null);
                }
            }
        } else if (real.getFileSystem().supportedFileAttributeViews().contains("acl") && (own || !isUsersTemp(real))) {
            Predicate<UserPrincipal> trusted = trustedOnWindows(real);
            for (Path at = real; at != null; at = at.getParent()) {
                AclFileAttributeView acl = Files.getFileAttributeView(at, AclFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
                String problem = aclProblem(at, acl.getOwner(), acl.getAcl(), at.equals(real), trusted);
                if (problem != null) throw new UnsafeFolder(problem);
            }
        }
        return loadable(real);
    }

    /**
     * The folder, unless it is on Windows and its path has letters the file-name encoding lacks:
     * Java 11 and 17 pass a library's path to the system in that encoding (sun.jnu.encoding, the
     * ANSI code page), so such a path names no file there. Asked before anything is copied, or
     * made, so that such a folder is passed over as soon as it is known.
     */
    static Path loadable(Path folder) throws UnloadablePath {
        if (hasUnixModes(folder)) return folder;
        String encoding = System.getProperty("sun.jnu.encoding");
        if (encoding == null || !Charset.isSupported(encoding) || Charset.forName(encoding).newEncoder().canEncode(folder.toString())) {
            return folder;
        }
        throw new UnloadablePath(folder + " has letters that " + encoding + ", the file-name encoding (sun.jnu.encoding), lacks");
    }

    /** The folder that passes, as advice names it: who may change it besides this user is the rule's. */
    static String passingFolder(Path onFileSystemOf) {
        return "a folder that only you " + (hasUnixModes(onFileSystemOf) ? "(and root)" : "(and SYSTEM and Administrators)")
                + " can change, as every folder above it";
    }

    /**
     * Why no folder under {@code root} can pass, when the root belongs to the overflow uid: the
     * owner a user namespace (unshare -r, a rootless container) shows for every uid it does not
     * map, so no folder there can be told to be root's or ours. Null otherwise.
     */
    private static String unmappedRoot(Path root, long me) {
        try {
            long overflow;
            // A line at a time: the file's size is 0, which some reads of the whole file take at its word.
            try (BufferedReader in = Files.newBufferedReader(Paths.get("/proc/sys/kernel/overflowuid"), StandardCharsets.US_ASCII)) {
                overflow = Long.parseLong(String.valueOf(in.readLine()).trim());
            }
            long uid = ((Number) Files.getAttribute(root, "unix:uid", LinkOption.NOFOLLOW_LINKS)).longValue();
            if (uid != overflow || me == overflow) return null;
            return root + " belongs to the overflow uid " + overflow + ", as in a user namespace that does not map its"
                    + " owner (unshare -r, a rootless container), so no folder here can be shown to be safe from others";
        } catch (IOException | RuntimeException notLinux) {
            return null;
        }
    }

    /** Whether the file system has Unix owners and modes, the one question every part of the loader asks. */
    static boolean hasUnixModes(Path onFileSystemOf) {
        return onFileSystemOf.getFileSystem().supportedFileAttributeViews().contains("unix");
    }

    /**
     * The rule, for a folder of this mode and owner: why it lets others swap what is in it, or null
     * when it does not. It must belong to root or to this user, and be writable by no one else,
     * unless it is a sticky folder of root's (like /tmp), in which others cannot rename what is not
     * theirs. An {@code own} folder must be this user's, and writable by no one else at all.
     */
    static String unixProblem(Object folder, int mode, long uid, long me, String owner, boolean own) {
        String permissions = modeText(mode);
        if (uid != me && (own || uid != 0)) {
            String whom = own ? (me == 0 ? "root" : "uid " + me) : me > 0 ? "uid " + me + " or root" : "root";
            return folder + " belongs to " + owner + ", not to " + whom + " (" + permissions + ")";
        }
        boolean rootsSticky = !own && uid == 0 && (mode & 01000) != 0;
        int writers = mode & 022;
        if (writers == 0 || rootsSticky) return null;
        String[] who = {null, "others", "its group", "its group and by others"};
        String[] chmod = {null, "o-w", "g-w", "go-w"};
        int bits = (writers & 020) / 010 + (writers & 02) / 02;
        return folder + " is writable by " + who[bits] + " (" + permissions + ", owner " + owner + "; chmod " + chmod[bits]
                + " closes it)" + (own ? "" : ", and is not a sticky folder of root's");
    }

    /** As ls shows it: rwxr-x--- with s, t, S and T for the set-id and sticky bits. */
    static String modeText(int mode) {
        char[] text = "rwxrwxrwx".toCharArray();
        for (int bit = 0; bit < 9; bit++) {
            if ((mode & (0400 >> bit)) == 0) text[bit] = '-';
        }
        char[] special = {'s', 's', 't'};
        for (int i = 0; i < 3; i++) {
            if ((mode & (04000 >> i)) != 0) text[3 * i + 2] = text[3 * i + 2] == 'x' ? special[i] : Character.toUpperCase(special[i]);
        }
        return new String(text);
    }

    /**
     * This process's uid, or -1 when it cannot be told (then only root's folders count as safe).
     * Linux: the owner of /proc/self. UnixSystem elsewhere; it says 0 for a uid without a passwd
     * entry, which only narrows what counts as ours.
     */
    static long currentUid() {
        try {
            return ((Number) Files.getAttribute(Paths.get("/proc/self"), "unix:uid")).longValue();
        } catch (IOException | RuntimeException notLinux) {
            try {
                Class<?> unix = Class.forName("com.sun.security.auth.module.UnixSystem");
                return (Long) unix.getMethod("getUid").invoke(unix.getConstructor().newInstance());
            } catch (ReflectiveOperationException | RuntimeException | LinkageError unknown) {
                return -1;
            }
        }
    }

    /** What lets others add to a folder, and what lets them rename, delete or take over what is in it. */
    private static final Set<AclEntryPermission> ADD = EnumSet.of(AclEntryPermission.WRITE_DATA, AclEntryPermission.APPEND_DATA);
    private static final Set<AclEntryPermission> CHANGE = EnumSet.of(AclEntryPermission.DELETE, AclEntryPermission.DELETE_CHILD,
            AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);

    /**
     * Why a Windows folder with this owner and access list lets others swap what is in it, or null:
     * an owner other than the trusted ones, or a right for anyone else to change its entries, and
     * for the folder itself ({@code target}) also to add entries. Entries that only pass on to what
     * is made in the folder do not count; deny entries are not relied on.
     */
    static String aclProblem(Object folder, UserPrincipal owner, List<AclEntry> acl, boolean target,
            Predicate<UserPrincipal> trusted) {
        if (owner == null || !trusted.test(owner)) {
            return folder + " belongs to " + (owner == null ? "no one known" : owner.getName()) + ", not to you, SYSTEM or Administrators";
        }
        for (AclEntry entry : acl) {
            if (entry.type() != AclEntryType.ALLOW || entry.flags().contains(AclEntryFlag.INHERIT_ONLY) || trusted.test(entry.principal())) {
                continue;
            }
            Set<AclEntryPermission> granted = EnumSet.noneOf(AclEntryPermission.class);
            granted.addAll(entry.permissions());
            Set<AclEntryPermission> risky = EnumSet.copyOf(CHANGE);
            if (target) risky.addAll(ADD);
            granted.retainAll(risky);
            if (!granted.isEmpty()) {
                return folder + " lets " + entry.principal().getName() + " " + granted.toString().toLowerCase(Locale.ROOT)
                        + " (owner " + owner.getName() + ")";
            }
        }
        return null;
    }

    /** The user, SYSTEM, Administrators, and the installer service that owns the system's own folders. */
    private static Predicate<UserPrincipal> trustedOnWindows(Path onFileSystemOf) {
        UserPrincipal me;
        try {
            me = onFileSystemOf.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(System.getProperty("user.name"));
        } catch (IOException | RuntimeException unknown) {
            me = null;
        }
        UserPrincipal user = me;
        return principal -> principal.equals(user) || isWellKnownTrusted(principal.getName());
    }

    /** By the account part of DOMAIN\NAME: the domain's name is translated on some Windows, these are not. */
    static boolean isWellKnownTrusted(String name) {
        String account = name.substring(name.lastIndexOf('\\') + 1);
        return account.equals("SYSTEM") || account.equals("Administrators") || account.equals("TrustedInstaller");
    }

    /** The user's own temporary folder, which Windows makes closed to other users. */
    private static boolean isUsersTemp(Path real) {
        for (String variable : new String[] {"TMP", "TEMP"}) {
            String value = System.getenv(variable);
            try {
                if (isAbsolute(value) && Paths.get(value).toRealPath().equals(real)) return true;
            } catch (IOException | RuntimeException notThere) {
                // Then not this one.
            }
        }
        return false;
    }

    /** What makes a new folder owner-only where the file system has modes. */
    static FileAttribute<?>[] ownerOnly(Path onFileSystemOf) {
        return hasUnixModes(onFileSystemOf)
                ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(OWNER_ONLY)}
                // Windows: the user's own temporary folder, closed to other users.
                : new FileAttribute<?>[0];
    }

    /** An absolute path by this system's rules; never a name that would be taken from the working folder. */
    static boolean isAbsolute(String path) {
        try {
            return path != null && !path.isEmpty() && Paths.get(path).isAbsolute();
        } catch (RuntimeException unusable) {
            return false;
        }
    }
}
