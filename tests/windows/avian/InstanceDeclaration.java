/** A program's own Pelsamorvique (instance/) whose method is an instance method. */
final class InstanceDeclaration implements AvianSuite.Declaration {
    private final Pelsamorvique receiver = new Pelsamorvique();

    @Override
    public byte[] filterImage(byte[] samples) {
        return receiver.filterImage(samples);
    }

    public static void main(String[] args) throws Exception {
        AvianSuite.run(new InstanceDeclaration(), args);
    }
}
