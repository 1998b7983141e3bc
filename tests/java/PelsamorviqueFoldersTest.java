import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/** Which folders may hold a copy, by mode and owner, by access list, and behind a link. */
class PelsamorviqueFoldersTest {
    @TempDir
    Path tmp;

    /**
     * Folders by mode, owner and our uid: whose entries can someone other than us or root rename?
     * An own folder (the cache folder, which stays) must be ours and closed to all others.
     */
    @ParameterizedTest(name = "mode {0}, owner {1}, we are {2}, own {3}")
    @CsvSource(nullValues = "safe", value = {
        "0755, 0, 1000, false, safe",
        "0700, 1000, 1000, false, safe",
        "01777, 0, 1000, false, safe",
        "0755, 0, 0, false, safe",
        "0777, 0, 1000, false, '/f is writable by its group and by others (rwxrwxrwx, owner o; chmod go-w closes it), and is not a sticky folder of root''s'",
        "0775, 1000, 1000, false, '/f is writable by its group (rwxrwxr-x, owner o; chmod g-w closes it), and is not a sticky folder of root''s'",
        "01777, 1000, 1000, false, '/f is writable by its group and by others (rwxrwxrwt, owner o; chmod go-w closes it), and is not a sticky folder of root''s'",
        "01770, 0, 1000, false, safe",
        "01757, 0, 1000, false, safe",
        "0757, 0, 1000, false, '/f is writable by others (rwxr-xrwx, owner o; chmod o-w closes it), and is not a sticky folder of root''s'",
        "01777, 1001, 1000, false, '/f belongs to o, not to uid 1000 or root (rwxrwxrwt)'",
        "0700, 1001, 1000, false, '/f belongs to o, not to uid 1000 or root (rwx------)'",
        "0700, 1000, 0, false, '/f belongs to o, not to root (rwx------)'",
        "0700, 1000, -1, false, '/f belongs to o, not to root (rwx------)'",
        "02770, 0, 1000, false, '/f is writable by its group (rwxrws---, owner o; chmod g-w closes it), and is not a sticky folder of root''s'",
        "01666, 0, 1000, false, safe",
        "0700, 1000, 1000, true, safe",
        "0700, 0, 0, true, safe",
        "0755, 0, 1000, true, '/f belongs to o, not to uid 1000 (rwxr-xr-x)'",
        "0700, 1000, 0, true, '/f belongs to o, not to root (rwx------)'",
        "01777, 1000, 1000, true, '/f is writable by its group and by others (rwxrwxrwt, owner o; chmod go-w closes it)'",
        "0770, 1000, 1000, true, '/f is writable by its group (rwxrwx---, owner o; chmod g-w closes it)'"})
    void onlyFoldersOfOursOrRootsThatNoOneElseCanWriteAreSafe(String mode, long uid, long me, boolean own, String problem) {
        assertEquals(problem, PelsamorviqueFolders.unixProblem("/f", Integer.parseInt(mode, 8), uid, me, "o", own));
    }

    static final UserPrincipal ME = () -> "HOST\\me";
    static final UserPrincipal SYSTEM = () -> "NT AUTHORITY\\SYSTEM";
    static final UserPrincipal ADMINISTRATORS = () -> "BUILTIN\\Administrators";
    static final UserPrincipal INSTALLER = () -> "NT SERVICE\\TrustedInstaller";
    static final UserPrincipal USERS = () -> "BUILTIN\\Users";
    static final UserPrincipal AUTHENTICATED = () -> "NT AUTHORITY\\Authenticated Users";
    static final UserPrincipal EVERYONE = () -> "\\Everyone";
    static final UserPrincipal OTHER = () -> "HOST\\other";

    static AclEntry allow(UserPrincipal who, AclEntryPermission... rights) {
        return AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(who).setPermissions(rights).build();
    }

    static AclEntry entry(AclEntryType type, UserPrincipal who, Set<AclEntryFlag> flags, AclEntryPermission... rights) {
        return AclEntry.newBuilder().setType(type).setPrincipal(who).setFlags(flags).setPermissions(rights).build();
    }

    static Stream<Arguments> accessLists() {
        AclEntryPermission[] full = AclEntryPermission.values();
        AclEntryPermission[] readExecute = {AclEntryPermission.READ_DATA, AclEntryPermission.READ_ATTRIBUTES,
            AclEntryPermission.READ_NAMED_ATTRS, AclEntryPermission.READ_ACL, AclEntryPermission.EXECUTE,
            AclEntryPermission.SYNCHRONIZE};
        List<AclEntry> privateFolder = List.of(allow(ME, full), allow(SYSTEM, full), allow(ADMINISTRATORS, full));
        List<AclEntry> driveRoot = List.of(allow(ADMINISTRATORS, full), allow(SYSTEM, full), allow(USERS, readExecute),
                allow(AUTHENTICATED, AclEntryPermission.APPEND_DATA),
                entry(AclEntryType.ALLOW, AUTHENTICATED, Set.of(AclEntryFlag.INHERIT_ONLY, AclEntryFlag.DIRECTORY_INHERIT),
                        AclEntryPermission.WRITE_DATA, AclEntryPermission.DELETE));
        return Stream.of(
                Arguments.of("the user's own, with SYSTEM and Administrators", ME, privateFolder, true, null),
                Arguments.of("a drive's root, above the folder", INSTALLER, driveRoot, false, null),
                Arguments.of("a drive's root as the folder itself: all may add to it", INSTALLER, driveRoot, true,
                        "F lets NT AUTHORITY\\Authenticated Users [append_data] (owner NT SERVICE\\TrustedInstaller)"),
                Arguments.of("others may read and run", SYSTEM, List.of(allow(SYSTEM, full), allow(EVERYONE, readExecute)), true, null),
                Arguments.of("others may delete in it, above the folder", ADMINISTRATORS,
                        List.of(allow(ADMINISTRATORS, full), allow(USERS, AclEntryPermission.DELETE_CHILD)), false,
                        "F lets BUILTIN\\Users [delete_child] (owner BUILTIN\\Administrators)"),
                Arguments.of("another user may rename it", ME, List.of(allow(ME, full), allow(OTHER, AclEntryPermission.DELETE)), false,
                        "F lets HOST\\other [delete] (owner HOST\\me)"),
                Arguments.of("others may change its access list", ME, List.of(allow(EVERYONE, AclEntryPermission.WRITE_ACL)), false,
                        "F lets \\Everyone [write_acl] (owner HOST\\me)"),
                Arguments.of("others may write in it", ME, List.of(allow(USERS, AclEntryPermission.WRITE_DATA)), true,
                        "F lets BUILTIN\\Users [write_data] (owner HOST\\me)"),
                Arguments.of("a deny entry is not relied on, and grants nothing", ME,
                        List.of(allow(ME, full), entry(AclEntryType.DENY, EVERYONE, Set.of(), full)), true, null),
                Arguments.of("another user's", OTHER, privateFolder, true,
                        "F belongs to HOST\\other, not to you, SYSTEM or Administrators"));
    }

    /** Windows folders by their access list: the decision alone, as no Windows VM runs here. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("accessLists")
    void onlyWindowsFoldersNoOneElseCanChangeAreSafe(String name, UserPrincipal owner, List<AclEntry> acl, boolean target,
            String problem) {
        assertEquals(problem, PelsamorviqueFolders.aclProblem("F", owner, acl, target,
                principal -> principal == ME || PelsamorviqueFolders.isWellKnownTrusted(principal.getName())));
    }

    /**
     * macOS's temporary folder, /var/folders/../T/, lies behind the root-owned link /var to
     * /private/var: the rule holds for the real chain the link leads to, and the copy goes through
     * the real path, so that no link is followed again.
     */
    @Test
    void theFolderRuleHoldsForTheRealChainBehindALinkLikeMacosVar() throws IOException {
        Path real = Files.createDirectories(tmp.resolve("private/var/folders/zz/abc123/T"));
        for (Path at = real; !at.equals(tmp); at = at.getParent()) {
            Files.setPosixFilePermissions(at, PosixFilePermissions.fromString(at.equals(real) ? "rwx------" : "rwxr-xr-x"));
        }
        Path temporary = Files.createSymbolicLink(tmp.resolve("var"), Path.of("private/var")).resolve("folders/zz/abc123/T");
        assertEquals(real.toRealPath(), PelsamorviqueFolders.checkedFolder(temporary));
        // A folder of the real chain that others may change rules it out, however it is reached.
        Files.setPosixFilePermissions(tmp.resolve("private/var"), PosixFilePermissions.fromString("rwxrwxr-x"));
        IOException refused = assertThrows(PelsamorviqueFolders.UnsafeFolder.class, () -> PelsamorviqueFolders.checkedFolder(temporary));
        assertTrue(refused.getMessage().startsWith(tmp.toRealPath().resolve("private/var") + " is writable by its group"),
                refused.getMessage());
    }
}
