// The shell context-menu extension loaded by a host that does what the shell
// does, with the fake program in a temporary install folder.
#include "shell_host.h"
#include "shell_test_support.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace qlm::test {

namespace {

// The & marks the S as the item's access key and is part of the text compared.
constexpr const char* kMenuText = "Quenra Lumivo Pro 3.0(&S)...";
constexpr const char* kHelpText = "以 Quenra Lumivo Pro 优化图像文件";
constexpr const char* kNoInstallInfo = "无法从注册表中获取安装信息。\n\n";

// A class the module does not serve, for the refusal by DllGetClassObject.
const GUID kOtherClsid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// host is a member of the derived class, so it is made after the base has set up the install
// folder and destroyed before the base is.
class ShellExtTest : public InstallFolderTest {
protected:
    ShellHost host{QLM_QLMSHEXT};
};

} // namespace

TEST_F(ShellExtTest, QueryContextMenuAddsTheItemOnlyForNormalAndExploreMenus) {
    ASSERT_TRUE(host.Loaded());
    const std::vector<std::string> paths{"/p/a.png"};
    IContextMenu* menu = host.Create(kContextMenuHandlerClsid, &paths);
    ASSERT_NE(menu, nullptr);
    // items is both the expected result and the number of added items, as QueryContextMenu returns
    // that number on success. 0x3 joins the default-only and verbs-only flags; 0x10 is a further
    // bit that must not keep the item out of an explore menu.
    const struct {
        UINT flags;
        HRESULT items;
    } cases[] = {{CMF_DEFAULTONLY, 0}, {CMF_VERBSONLY, 0}, {CMF_NORMAL, 1}, {CMF_EXPLORE, 1},
                 {CMF_EXPLORE | 0x10, 1}, {0x3, 0}};
    // Every case gets a new menu, otherwise items added by earlier cases would shift the positions
    // checked below.
    for (const auto& c : cases) {
        ShellMenuOwner items;
        items.Append(1, "Open");
        items.Append(2, "Print");
        // The item goes to position 1 with the first identifier of the range 40 to 90, so it lands
        // between "Open" and "Print" and pushes "Print" to index 2.
        EXPECT_EQ(menu->QueryContextMenu(items.Handle(), 1, 40, 90, c.flags), c.items) << c.flags;
        ASSERT_EQ(items.Items().size(), 2u + c.items) << c.flags;
        if (c.items) {
            EXPECT_EQ(items.Items()[1].id, 40u);
            EXPECT_EQ(items.Items()[1].text, kMenuText);
            EXPECT_EQ(items.Items()[2].text, "Print");
        }
    }
    // Create hands over a reference that the test has to give back.
    menu->Release();
}

// The object is created without a selection, which the help text does not need.
TEST_F(ShellExtTest, GetCommandStringGivesTheWideHelpTextForVerbAndHelpRequests) {
    IContextMenu* menu = host.Create(kContextMenuHandlerClsid, nullptr);
    ASSERT_NE(menu, nullptr);
    for (UINT type : {GCS_VERBA, GCS_HELPTEXTA}) {
        char buffer[200];
        std::memset(buffer, 0x7F, sizeof buffer);
        // The size is in characters: 100 of two bytes each fill the 200 bytes. The text is wide
        // although both request types are the ANSI ones.
        EXPECT_EQ(menu->GetCommandString(0, type, nullptr, buffer, 100), S_OK);
        EXPECT_EQ(WideBufferText(buffer, 100), kHelpText) << type;
    }
    // A short buffer gets what fits and its NUL.
    char small[10];
    // Ten bytes hold five wide characters: the four of "以 Qu" and the NUL.
    std::memset(small, 0x7F, sizeof small);
    EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, small, 5), S_OK);
    EXPECT_EQ(WideBufferText(small, 5), "以 Qu");
    char unused[8] = {};
    EXPECT_EQ(menu->GetCommandString(0, GCS_VALIDATEA, nullptr, unused, 4), E_INVALIDARG);
    menu->Release();
}

// The verb is checked apart from the selection: "open" and offset 1 fail with E_INVALIDARG
// although a file is selected, while offset 0 without a selection gets past the verb and fails
// with E_FAIL. Offset 0 is the only valid one, as the extension adds one item.
TEST_F(ShellExtTest, InvokeCommandRefusesTextVerbsOtherOffsetsAndAMissingSelection) {
    const std::vector<std::string> paths{"/p/a.png"};
    IContextMenu* menu = host.Create(kContextMenuHandlerClsid, &paths);
    ASSERT_NE(menu, nullptr);
    CMINVOKECOMMANDINFO info;
    info.lpVerb = "open";
    // lpVerb holds either a pointer to text or a small number in the pointer's place; this is the
    // text form.
    EXPECT_EQ(menu->InvokeCommand(&info), E_INVALIDARG);
    info.lpVerb = MakeVerbOffset(1);
    EXPECT_EQ(menu->InvokeCommand(&info), E_INVALIDARG);
    menu->Release();

    IContextMenu* bare = host.Create(kContextMenuHandlerClsid, nullptr);
    ASSERT_NE(bare, nullptr);
    info.lpVerb = MakeVerbOffset(0);
    EXPECT_EQ(bare->InvokeCommand(&info), E_FAIL);
    bare->Release();
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(ShellExtTest, ThreeFilesGoIntoOneRecordAndStartTheProgramInTheContextMenuMode) {
    const std::vector<std::string> paths{"/p/a b.png", "/p/c.jpg", "/q/d.gif"};
    EXPECT_EQ(host.Invoke(kContextMenuHandlerClsid, paths), S_OK);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    // The record's name has six characters, and the same six must reach the program as its last
    // argument.
    EXPECT_EQ(records[0].size(), 6u);
    EXPECT_EQ(FileList(records[0]), "/p/a b.png|/p/c.jpg|/q/d.gif|");
    // The program runs as a process of its own, so its log has to be waited for.
    const auto log = WaitForRuns(1);
    const std::vector<std::string> expected{"program " + m_install + "/qlmpro", "arg /cm",
                                            "arg " + records[0], "done"};
    EXPECT_EQ(log, expected);
    // The install folder became the current folder.
    EXPECT_EQ(fs::current_path(), fs::path(m_install));
    EXPECT_TRUE(prompts.boxes.empty());
}

// Goes through three states of the registry: a path to a folder that is not there, no installer's
// key at all, and only the program's App Paths entry. The first two return the same code, so the
// message is what tells them apart.
TEST_F(ShellExtTest, MissingInstallFolderShowsWhichStepFailedAndWritesNothing) {
    SetInstallerPath(env.WorkDir() + "/moved away");
    EXPECT_EQ(host.Invoke(kContextMenuHandlerClsid, {"/p/a.png"}), E_INVALIDARG);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text,
              std::string(kNoInstallInfo) +
                  "请不要在安装 Quenra Lumivo Pro 后更改其文件夹名称，或将其移动至其它位置。");
    EXPECT_EQ(prompts.boxes[0].caption, "Quenra Lumivo");
    EXPECT_EQ(prompts.boxes[0].type, UINT(MB_OK | MB_ICONERROR));

    // Only now is the key itself gone; before, it was there with a path that led nowhere. The
    // boxes add up, so the second message is at index 1.
    ASSERT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, kTestProductKey), ERROR_SUCCESS);
    EXPECT_EQ(host.Invoke(kContextMenuHandlerClsid, {"/p/a.png"}), E_INVALIDARG);
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[1].text,
              std::string(kNoInstallInfo) + "建议: 请重新安装 Quenra Lumivo Pro。");
    EXPECT_TRUE(Records().empty());

    // The program's own registration serves when the installer's key is gone.
    SetMachineValue("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro.exe",
                   m_install + "/");
    EXPECT_EQ(host.Invoke(kContextMenuHandlerClsid, {"/p/a.png"}), S_OK);
    // One record in all, the one just written, so the two failed calls left none.
    EXPECT_EQ(Records().size(), 1u);
    const auto log = WaitForRuns(1);
    ASSERT_FALSE(log.empty());
    // The registered folder ends in a slash, and the program's path must still have just one
    // before its name.
    EXPECT_EQ(log[0], "program " + m_install + "/qlmpro");
}

// The record count alone would not show that two calls had written the same list. Each call passes
// another path, so twenty different lists prove that no record was overwritten or repeated.
TEST_F(ShellExtTest, EveryInvocationGetsARecordOfItsOwn) {
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(host.Invoke(kContextMenuHandlerClsid, {"/p/" + std::to_string(i) + ".png"}), S_OK);
    const auto records = Records();
    EXPECT_EQ(records.size(), 20u);
    std::set<std::string> lists;
    for (const auto& digits : records) lists.insert(FileList(digits));
    EXPECT_EQ(lists.size(), 20u);
    // Waiting lets the started programs finish their log before the fixture goes.
    WaitForRuns(20);
}

// A path is dropped without a message and the others go on in their order. A "|" ends each path in
// the record, so "/p/x|y.png" would be read back as two.
TEST_F(ShellExtTest, PathsTooLongOrHoldingTheSeparatorAreLeftOut) {
    // 3 + 296 + 4 = 303 characters, which is too long; the path below has 3 + 253 + 4 = 260 and
    // must still be taken.
    const std::string longPath = "/p/" + std::string(296, 'x') + ".png";
    ASSERT_EQ(longPath.size(), 303u);
    const std::string limit = "/p/" + std::string(253, 'y') + ".gif"; // 260 exactly
    EXPECT_EQ(host.Invoke(kContextMenuHandlerClsid, {"/p/a.png", longPath, "/p/x|y.png", limit}),
              S_OK);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(FileList(records[0]), "/p/a.png|" + limit + "|");
    WaitForRuns(1);

    // Nothing left: no record, no start.
    EXPECT_EQ(host.Invoke(kContextMenuHandlerClsid, {longPath}), S_OK);
    // Still the one record of the first call.
    EXPECT_EQ(Records().size(), 1u);
}

// The caller gets S_OK and no message, so the only trace of the failed start is that no record
// stays behind.
TEST_F(ShellExtTest, ARecordWhoseProgramCannotStartIsDeletedAgain) {
    fs::remove(m_install + "/qlmpro");
    EXPECT_EQ(host.Invoke(kContextMenuHandlerClsid, {"/p/a.png"}), S_OK);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(prompts.boxes.empty());
}

// Follows the module's count of living objects through CanUnloadNow, from none, over the factory
// and one object with two references, back to none.
TEST_F(ShellExtTest, FactoryAndObjectAnswerOnlyTheirClassAndInterfaces) {
    // A value other than null shows that the refused call really clears the pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.GetClassObject(kOtherClsid, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(host.CanUnloadNow(), S_OK);

    ASSERT_EQ(host.GetClassObject(kContextMenuHandlerClsid, IID_IClassFactory, &object), S_OK);
    auto* factory = static_cast<IClassFactory*>(object);
    EXPECT_EQ(host.CanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);

    void* instance = reinterpret_cast<void*>(1);
    // An outer object asks for aggregation, which is refused. The factory's pointer serves here
    // just as one that is not null.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IContextMenu,
                                      &instance),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(instance, nullptr);
    // The object is refused for want of the interface and must not linger, or the last
    // CanUnloadNow below could not give S_OK.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDataObject, &instance), E_NOINTERFACE);
    EXPECT_EQ(instance, nullptr);
    void* none = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IContextMenu, &none), E_NOINTERFACE);

    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &instance), S_OK);
    auto* unknown = static_cast<IUnknown*>(instance);
    void* menu = nullptr;
    // The second reference to the same object; both must be released before it goes.
    ASSERT_EQ(unknown->QueryInterface(IID_IContextMenu, &menu), S_OK);
    EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    // Zero means this was the factory's last reference; the object it made lives on without it.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(host.CanUnloadNow(), S_FALSE); // the object still lives
    unknown->Release();
    // One of the two references is gone, and the menu's still holds the module.
    EXPECT_EQ(host.CanUnloadNow(), S_FALSE);
    static_cast<IContextMenu*>(menu)->Release();
    EXPECT_EQ(host.CanUnloadNow(), S_OK);
}

// Each data object starts with the test's own reference, so 2 means the extension holds it and 1
// that it has let go.
TEST_F(ShellExtTest, SelectionHeldUntilTheLastReleaseAndReplacedByInitialize) {
    void* object = nullptr;
    ASSERT_EQ(host.GetClassObject(kContextMenuHandlerClsid, IID_IClassFactory, &object), S_OK);
    auto* factory = static_cast<IClassFactory*>(object);
    void* init = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, &init), S_OK);
    // The object does not depend on its factory, which can go before the object is used.
    factory->Release();
    auto* extInit = static_cast<IShellExtInit*>(init);
    FileListDataObject* first = FileListDataObject::Create({"/p/a.png"});
    FileListDataObject* second = FileListDataObject::Create({"/p/b.png"});
    EXPECT_EQ(extInit->Initialize(nullptr, first, nullptr), S_OK);
    EXPECT_EQ(first->References(), 2u);
    // A second Initialize must release the first selection as well as take the new one; without
    // that the first would stay at 2 and leak.
    EXPECT_EQ(extInit->Initialize(nullptr, second, nullptr), S_OK);
    EXPECT_EQ(first->References(), 1u);
    EXPECT_EQ(second->References(), 2u);
    // The extension's last reference: destroying it gives back the selection it still held.
    extInit->Release();
    EXPECT_EQ(second->References(), 1u);
    first->Release();
    second->Release();
}

// The host's own calls are part of the expected list, so a change in the order in which Create
// works changes this test too.
TEST_F(ShellExtTest, EveryCallIsTracedInOrder) {
    const std::vector<std::string> paths{"/p/a.png"};
    IContextMenu* menu = host.Create(kContextMenuHandlerClsid, &paths);
    ASSERT_NE(menu, nullptr);
    ShellMenuOwner items;
    menu->QueryContextMenu(items.Handle(), 0, 1, 2, CMF_NORMAL);
    char buffer[64];
    menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, buffer, 32);
    menu->Release();
    host.CanUnloadNow();
    // The two AddRef lines belong to the two interfaces asked for. The first Release gives back
    // IShellExtInit after Initialize, the second is the test's own. Asking the factory for an
    // object constructs it before its QueryInterface runs.
    const std::vector<std::string> expected{
        "In DllGetClassObject\r\n",
        "CShellExtClassFactory::CShellExtClassFactory()\r\n",
        "CShellExtClassFactory::QueryInterface()\r\n",
        "CShellExtClassFactory::CreateInstance()\r\n",
        "CShellExt::CShellExt()\r\n",
        "CShellExt::QueryInterface()==>IID_IShellExtInit\r\n",
        "CShellExt::AddRef()\r\n",
        "CShellExt::Initialize()\r\n",
        "CShellExt::QueryInterface()==>IID_IContextMenu\r\n",
        "CShellExt::AddRef()\r\n",
        "CShellExt::Release()\r\n",
        "CShellExt::QueryContextMenu()\r\n",
        "CMF_NORMAL...\r\n",
        "CShellExt::GetCommandString()\r\n",
        "CShellExt::Release()\r\n",
        "In DLLCanUnloadNow\r\n",
    };
    EXPECT_EQ(TracesFrom("In DllGetClassObject\r\n"), expected);

    // A second copy of the module traces its attach and detach.
    const std::string copy = env.WorkDir() + "/qlmshext-copy.so";
    // Loading the same file again would only raise its reference count and run no attach code, as
    // the fixture already has it loaded. A copy is a separate module to the loader.
    fs::copy_file(QLM_QLMSHEXT, copy);
    // Leaves only the copy's traces for the comparison below.
    traces.clear();
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // This was the copy's only reference, so closing it unloads the module and brings the detach
    // trace.
    dlclose(handle);
    EXPECT_EQ(traces, (std::vector<std::string>{"In DLLMain, DLL_PROCESS_ATTACH\r\n",
                                                "In DLLMain, DLL_PROCESS_DETACH\r\n"}));
}

} // namespace qlm::test
